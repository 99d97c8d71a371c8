/*
 * Builds one repository with two commits and a work tree edited after them, then asks two view
 * commands about it and compares the whole reply texts with a table. SetUp must keep its order of
 * writes and commits, because a_ and b_ pin the states that the rows compare. For a row,
 * commit_named turns the letters into commit ids, and reply sends the command and puts
 * placeholders where the path and the short hashes stand. Only then may a long text become a
 * digest, or the digest would depend on that path and those hashes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "support/test_support.h"

// The replies of the pair view, the diff payload and the image comparison on small fixtures,
// byte for byte (a side that holds no file marked "missing", a file git does not track compared
// as all added). Replies too long to read are pinned by their size and a digest. Short hashes
// are written as {A} and {B}.

namespace {
using namespace test_support;

// FNV-1a, 64 bits: a stable digest of a long reply.
std::string digest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // Plain char may be signed: without the cast a byte such as 0xff would widen with its upper
    // bits set as well and give another digest.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // The longest text is "#", 20 digits, ":", 16 hex digits and the closing zero, 39 bytes in all,
  // so nothing is cut.
  char out[40];
  std::snprintf(out, sizeof out, "#%zu:%016llx", text.size(), static_cast<unsigned long long>(hash));
  return out;
}

class ReplyTable : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    write_file(repo_ / "t.txt", "1\n2\n3\n4\n5\n6\n");
    write_file(repo_ / "crlf.txt", "a\r\nb\r\n");
    write_file(repo_ / "odd \"名\".txt", "say \"hi\"\tC:\\dir\n\x01\x7f\n中 \xff\n\xe4\xb8\n");
    write_file(repo_ / "gone.txt", "x\ny\n");
    // The length is passed because the text starts with a zero byte, where a plain C string would
    // end: 1 + 3 + 1 + 1 = 6 bytes.
    write_file(repo_ / "bin.dat", std::string("\0old\xff\n", 6));
    write_file(repo_ / "img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // The row expects the extension in lower case in the media type, image/jpg. The file is not
    // written again, so both sides hold the same bytes and "same" is true.
    write_file(repo_ / "pic.JPG", "\xff\xd8\xff\xe0jpeg");
    write_file(repo_ / "six.txt", numbered_lines(6000));
    write_file(repo_ / "seven.txt", numbered_lines(6000));
    write_file(repo_ / "eight.txt", numbered_lines(6000));
    a_ = commit_all(repo_, "first");
    write_file(repo_ / "t.txt", "1\n3\n4\nnew\n5\nsix\n");
    write_file(repo_ / "added.txt", "n1\nn2\n");
    write_file(repo_ / "bin.dat", std::string("\0new\n", 5));
    write_file(repo_ / "img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDRmore", 20));
    b_ = commit_all(repo_, "second");
    write_file(repo_ / "t.txt", "1\n2\nthree");
    write_file(repo_ / "crlf.txt", "a\r\nc\r\n\r");
    std::filesystem::remove(repo_ / "gone.txt");
    write_file(repo_ / "loose.txt", "l1\n\nl2\n");
    // The zero byte is at offset 8191, the last of the first 8192 bytes, and the row expects a
    // binary reply. In late.bin it comes one byte later and the reply is text, so the two files
    // hold both sides of that limit.
    write_file(repo_ / "early.bin", std::string(8191, 'a') + std::string(1, '\0') + "tail");
    write_file(repo_ / "late.bin", std::string(8192, 'a') + std::string(1, '\0') + "\xff\n");
    // These bytes are no PNG, yet the rows still expect an image/png reply: the kind follows the
    // file name.
    write_file(repo_ / "img.png", "new image");
    // The same text gets three endings: a bare carriage return, a line feed and an unterminated
    // "x". The replies for seven.txt and eight.txt have the same size, 141944, so only the hash
    // tells them apart.
    write_file(repo_ / "six.txt", numbered_lines(6000) + "\r");
    write_file(repo_ / "seven.txt", numbered_lines(6000) + "\n");
    write_file(repo_ / "eight.txt", numbered_lines(6000) + "x");
    // A folder with an image's name counts as no file: both commands report it missing on both
    // sides, and the image reply has "same":false although both sides are equally empty.
    std::filesystem::create_directories(repo_ / "folder.png");
  }

  // The reply text (or "error: " and the error text), long ones as their digest, the short
  // hashes of both commits as placeholders.
  std::string reply(const char* command, const std::string& file, const std::string& from,
                    const std::string& to) {
    const Reply r = invoke(command, {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}});
    std::string text = r.ok() ? r.text : "error: " + r.text;
    text = core::replace_all(text, repo_.string(), "{repo}");
    // The views label a commit with its short hash, so git is asked for the same abbreviation
    // instead of cutting the id at a fixed length.
    text = core::replace_all(text, git_text(repo_, {"rev-parse", "--short", a_}), "{A}");
    text = core::replace_all(text, git_text(repo_, {"rev-parse", "--short", b_}), "{B}");
    // The limit and the size in the digest are those of the text with placeholders, where a hash
    // counts as the three bytes of {A}.
    return text.size() > 600 ? digest(text) : text;
  }

  // "A" and "B" (blanks around them kept) name the two commits.
  std::string commit_named(const std::string& name) const {
    const std::string_view word = core::trim(name);
    // Names such as HEAD, WORKTREE and HEAD~1 go to the command as they stand; the row with HEAD~1
    // expects the payload command to refuse it.
    if (word != "A" && word != "B") return name;
    // Replacing inside the name keeps its blanks: " B " becomes the id with a blank on either
    // side, which tests that the payload command accepts it.
    return core::replace_all(name, word, word == "A" ? a_ : b_);
  }

  std::string a_, b_;
};

TEST_F(ReplyTable, PairViewAndPayloadRepliesStayByteForByte) {
  struct Case {
    const char* command;
    std::string file, from, to, expected;
  };
  const char* const pair = "backup_file_pair_diff";
  const char* const payload = "backup_diff_payload";
  const Case cases[] = {
      {pair, "t.txt", "A", "B",
       R"({"file":"t.txt","hunks":[{"c":1,"n":1,"o":2,"s":0},{"c":0,"n":4,"o":4,"s":1},{"c":1,"n":6,"o":6,"s":1}],"left":{"label":"{A}","lines":["1","2","3","4","5","6"]},"right":{"label":"{B}","lines":["1","3","4","new","5","six"]},"truncated":false})"},
      {pair, "t.txt", "B", "WORKTREE",
       R"({"file":"t.txt","hunks":[{"c":5,"n":2,"o":2,"s":2}],"left":{"label":"{B}","lines":["1","3","4","new","5","six"]},"right":{"label":"当前工作区","lines":["1","2","three"]},"truncated":false})"},
      {pair, "t.txt", "HEAD", "WORKTREE",
       R"({"file":"t.txt","hunks":[{"c":5,"n":2,"o":2,"s":2}],"left":{"label":"{B}","lines":["1","3","4","new","5","six"]},"right":{"label":"当前工作区","lines":["1","2","three"]},"truncated":false})"},
      {pair, "crlf.txt", "B", "WORKTREE",
       R"({"file":"crlf.txt","hunks":[{"c":1,"n":2,"o":2,"s":2}],"left":{"label":"{B}","lines":["a","b"]},"right":{"label":"当前工作区","lines":["a","c"]},"truncated":false})"},
      {pair, "odd \"名\".txt", "A", "WORKTREE",
       "{\"file\":\"odd \\\"名\\\".txt\",\"hunks\":[],\"left\":{\"label\":\"{A}\",\"lines\":[\"say \\\"hi\\\"\\tC:\\\\dir\",\"\\u0001\x7f""\",\"中 �\",\"�\"]},\"right\":{\"label\":\"当前工作区\",\"lines\":[\"say \\\"hi\\\"\\tC:\\\\dir\",\"\\u0001\x7f""\",\"中 �\",\"�\"]},\"truncated\":false}"},
      {pair, "odd \"名\".txt", "A", "B",
       "{\"file\":\"odd \\\"名\\\".txt\",\"hunks\":[],\"left\":{\"label\":\"{A}\",\"lines\":[\"say \\\"hi\\\"\\tC:\\\\dir\",\"\\u0001\x7f""\",\"中 �\",\"�\"]},\"right\":{\"label\":\"{B}\",\"lines\":[\"say \\\"hi\\\"\\tC:\\\\dir\",\"\\u0001\x7f""\",\"中 �\",\"�\"]},\"truncated\":false}"},
      {pair, "gone.txt", "B", "WORKTREE",
       R"({"file":"gone.txt","hunks":[{"c":2,"n":0,"o":1,"s":0}],"left":{"label":"{B}","lines":["x","y"]},"right":{"label":"当前工作区","lines":[],"missing":true},"truncated":false})"},
      {pair, "added.txt", "A", "B",
       R"({"file":"added.txt","hunks":[{"c":0,"n":1,"o":0,"s":2}],"left":{"label":"{A}","lines":[],"missing":true},"right":{"label":"{B}","lines":["n1","n2"]},"truncated":false})"},
      {pair, "bin.dat", "A", "B",
       R"({"binary":true,"file":"bin.dat"})"},
      {pair, "loose.txt", "B", "WORKTREE",
       R"({"file":"loose.txt","hunks":[{"c":0,"n":1,"o":0,"s":3}],"left":{"label":"{B}","lines":[],"missing":true},"right":{"label":"当前工作区","lines":["l1","","l2"]},"truncated":false})"},
      {pair, "early.bin", "HEAD", "WORKTREE",
       R"({"binary":true,"file":"early.bin"})"},
      {pair, "late.bin", "HEAD", "WORKTREE",
       R"(#8372:33e5a491096dea05)"},
      {pair, "six.txt", "HEAD", "WORKTREE",
       R"(#141943:00fca670a7a867f6)"},
      {pair, "seven.txt", "HEAD", "WORKTREE",
       R"(#141944:6dc0951a4025c956)"},
      {pair, "eight.txt", "HEAD", "WORKTREE",
       R"(#141944:0f56d896aa189720)"},
      {pair, "seven.txt", "A", "B",
       R"(#141902:391a20ccd33dd1ec)"},
      {pair, "missing.txt", "HEAD", "WORKTREE",
       R"({"file":"missing.txt","hunks":[],"left":{"label":"{B}","lines":[],"missing":true},"right":{"label":"当前工作区","lines":[],"missing":true},"truncated":false})"},
      {pair, "../t.txt", "HEAD", "WORKTREE",
       R"(error: fatal: :(literal)../t.txt: '../t.txt' is outside repository at '{repo}')"},
      {pair, "folder.png", "HEAD", "WORKTREE",
       R"({"file":"folder.png","hunks":[],"left":{"label":"{B}","lines":[],"missing":true},"right":{"label":"当前工作区","lines":[],"missing":true},"truncated":false})"},
      {payload, "t.txt", " B ", "WORKTREE",
       R"({"file":"t.txt","hunks":[{"c":5,"n":2,"o":2,"s":2}],"left":{"label":"{B}","lines":["1","3","4","new","5","six"]},"right":{"label":"当前工作区","lines":["1","2","three"]},"truncated":false})"},
      {payload, "early.bin", "B", "WORKTREE",
       R"({"binary":true,"file":"early.bin"})"},
      {payload, "img.png", "A", "B",
       R"({"file":"img.png","kind":"image","left":{"data":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==","label":"{A}","missing":false},"right":{"data":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUm1vcmU=","label":"{B}","missing":false},"same":false})"},
      {payload, "img.png", "B", "WORKTREE",
       R"({"file":"img.png","kind":"image","left":{"data":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUm1vcmU=","label":"{B}","missing":false},"right":{"data":"data:image/png;base64,bmV3IGltYWdl","label":"当前工作区","missing":false},"same":false})"},
      {payload, "img.png", "WORKTREE", "WORKTREE",
       R"({"file":"img.png","kind":"image","left":{"data":"data:image/png;base64,bmV3IGltYWdl","label":"当前工作区","missing":false},"right":{"data":"data:image/png;base64,bmV3IGltYWdl","label":"当前工作区","missing":false},"same":true})"},
      {payload, "img.png", "B", "B",
       R"({"file":"img.png","kind":"image","left":{"data":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUm1vcmU=","label":"{B}","missing":false},"right":{"data":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUm1vcmU=","label":"{B}","missing":false},"same":true})"},
      {payload, "pic.JPG", "A", "WORKTREE",
       R"({"file":"pic.JPG","kind":"image","left":{"data":"data:image/jpg;base64,/9j/4GpwZWc=","label":"{A}","missing":false},"right":{"data":"data:image/jpg;base64,/9j/4GpwZWc=","label":"当前工作区","missing":false},"same":true})"},
      {payload, "missing.png", "A", "B",
       R"({"file":"missing.png","kind":"image","left":{"data":"","label":"{A}","missing":true},"right":{"data":"","label":"{B}","missing":true},"same":false})"},
      {payload, "folder.png", "A", "WORKTREE",
       R"({"file":"folder.png","kind":"image","left":{"data":"","label":"{A}","missing":true},"right":{"data":"","label":"当前工作区","missing":true},"same":false})"},
      {payload, "../img.png", "A", "WORKTREE",
       R"({"file":"../img.png","kind":"image","left":{"data":"","label":"{A}","missing":true},"right":{"data":"","label":"当前工作区","missing":true},"same":false})"},
      {payload, "img.png", "A", "HEAD~1",
       R"(error: 无效的提交号)"},
  };
  for (const auto& c : cases) {
    const std::string from = commit_named(c.from), to = commit_named(c.to);
    // A mismatch does not end the loop, so one run shows all rows that differ; the message prints
    // the table's letters, not the ids.
    EXPECT_EQ(reply(c.command, c.file, from, to), c.expected) << c.command << " " << c.file << " " << c.from
                                                              << " " << c.to;
  }
}

}  // namespace
