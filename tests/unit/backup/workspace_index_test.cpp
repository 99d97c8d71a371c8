#include "backup/workspace_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<std::string> paths_of(const std::string& text) {
  std::vector<std::string> paths;
  for (const auto& entry : backup::parse_workspace_index(text)) paths.push_back(entry.path);
  return paths;
}

TEST(ParseWorkspaceIndex, UnreadableShapesGiveNoEntries) {
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"tables":[]})",
      R"({"tables":{"workspaces":[{"path":"/a"}]}})",
      R"({"tables":{"other":{}}})",
      "{\"tables\":{\"workspaces\":{\"w\":{\"path\":\"/a\xff\"}}}}",  // not UTF-8
      // A list that is fine but for a member nested too deep is no JSON to read.
      "{\"tables\":{\"workspaces\":{\"w\":{\"path\":\"/a\",\"extra\":" + test_support::nested_arrays(100'000) + "}}}}",
  };
  for (const auto& text : cases) EXPECT_TRUE(paths_of(text).empty()) << text;
}

TEST(ParseWorkspaceIndex, TakesStringMembersAndDropsRecordsWithoutPath) {
  const auto entries = backup::parse_workspace_index(R"({"tables":{"workspaces":{
      "a":{"path":"/w/a","title":"Alpha","updatedAt":"2024-01-02","extra":1},
      "b":{"title":"no path"},
      "c":{"path":5},
      "d":{"path":""},
      "e":"not a record",
      "f":{"path":"/w/f","title":null,"updatedAt":7}
    }},"other":true})");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/w/a");
  EXPECT_EQ(entries[0].title, "Alpha");
  EXPECT_EQ(entries[0].updated_at, "2024-01-02");
  EXPECT_EQ(entries[1].path, "/w/f");
  EXPECT_EQ(entries[1].title, "");
  EXPECT_EQ(entries[1].updated_at, "");
}

TEST(ParseWorkspaceIndex, SortsByUpdatedAtDescendingStableInIdOrder) {
  // Ids in the file are out of order on purpose; ties keep ascending id order, empty comes last,
  // and a prefix sorts below the longer text.
  const auto paths = paths_of(R"({"tables":{"workspaces":{
      "z":{"path":"/z","updatedAt":"2024-05"},
      "m":{"path":"/m","updatedAt":""},
      "b":{"path":"/b","updatedAt":"2024-05"},
      "a":{"path":"/a","updatedAt":"2024-05-01"},
      "B":{"path":"/B","updatedAt":"2024-05"},
      "q":{"path":"/q","updatedAt":"2023-12-31T23:59"}
    }}})");
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/B", "/b", "/z", "/q", "/m"}));
}

}  // namespace
