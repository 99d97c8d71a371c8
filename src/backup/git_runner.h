#pragma once
// The one place that starts git for the backup and the GitHub sync: fixed options and
// environment, empty closed input, whole output, lossy UTF-8.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace backup {

/// Success with git's whole standard output (UTF-8, invalid bytes replaced, untrimmed), or
/// failure with one message text.
using GitRunResult = core::Result<std::string>;

/// Extra environment entries of one git run, as name and value pairs.
using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

/// The options put before every caller's arguments: "-c", "core.quotepath=false".
std::vector<std::string> git_fixed_options();

/// The entries added to the program's environment for every run: GIT_OPTIONAL_LOCKS=0, LC_ALL=C.
GitEnvironment git_fixed_environment();

/// Runs git in `folder` with the fixed options, then `args`; `extra_env` is added after the
/// fixed entries. Fails with "目录不存在：{folder}" (git not started), the start failure
/// "无法启动 git：{error}（请确认已安装 Git 并加入 PATH）", the process layer's refusal of an
/// argument or folder that holds a NUL (git not started), or, on a non-zero exit, git's
/// standard error trimmed (its standard output trimmed when standard error is blank; when both
/// are, "git {command} 失败（退出码 {n}），git 未给出原因：…", what was tried); when git
/// could not take a lock because its file is there, "Git 锁文件已存在：{file}（...）" instead;
/// "git 被信号 {n} 终止" when a signal ended git (POSIX).
GitRunResult run_git(const std::string& folder, const std::vector<std::string>& args,
                     const GitEnvironment& extra_env = {});

/// As run_git with `input` on git's standard input (none when empty): for lists of names that
/// no command line could hold (pathspecs read from standard input, NUL-separated).
GitRunResult run_git_with_input(const std::string& folder, const std::vector<std::string>& args,
                                const std::string& input, const GitEnvironment& extra_env = {});

/// As run_git, but success carries git's standard output as raw bytes, not decoded.
GitRunResult run_git_bytes(const std::string& folder, const std::vector<std::string>& args,
                           const GitEnvironment& extra_env = {});

/// What takes git's standard output chunk by chunk as it comes: false once it has enough.
using GitOutputSink = std::function<bool(std::string_view chunk)>;

/// What a streamed run's exit code 1 is: a failure, as for every git command but one, or the
/// answer of "diff --no-index" that the two files differ.
enum class ExitOne { Failure, Differ };

/// As run_git_bytes, but git's standard output goes to `sink` as it comes and none of it is held
/// here (success carries the empty text; a failure whose standard error is blank says what was
/// tried, as run_git's). Once `sink` answers false git's output is closed, git ends on its next write, and
/// the run counts as a success whatever git's end. `extra_env` is added after the fixed entries.
GitRunResult run_git_streamed(const std::string& folder, const std::vector<std::string>& args,
                              const GitOutputSink& sink, const GitEnvironment& extra_env = {},
                              ExitOne exit_one = ExitOne::Failure);

/// As run_git_bytes with `input` on git's standard input (none when empty) and `extra_env`, and
/// sets `ended_by_signal` to whether a signal ended git (POSIX): such a git left whatever lock
/// files it held.
GitRunResult run_git_bytes_noting_signal(const std::string& folder, const std::vector<std::string>& args,
                                         const std::string& input, bool& ended_by_signal,
                                         const GitEnvironment& extra_env = {});

/// As run_git_bytes with `input` on git's standard input (none when empty): the names of a
/// batch go there, so that no command line grows with them. Git's answers come buffered
/// (GIT_FLUSH=0).
GitRunResult run_git_bytes_with_input(const std::string& folder, const std::vector<std::string>& args,
                                      const std::string& input);

/// The explanation run_git gives when git finds the lock file `file` already there: the trace of
/// a git run that was killed, unless another git program holds it now.
std::string left_lock_file_text(const std::string& file);

/// The refusal that run_git gives for `argument` when it holds a NUL ("参数包含空字符（NUL），无法传给
/// git：…"), for a name that is read without a git run; success otherwise.
core::Status refuse_nul_in_git_argument(const std::string& argument);

/// True only when `folder` lies inside a git work tree; every failure gives false.
bool is_git_repo(const std::string& folder);

/// The number of non-blank lines of "git status --porcelain" in `folder`; 0 on any failure.
std::uint64_t pending_count(const std::string& folder);

/// The number of non-blank lines of a text (one per entry of a porcelain status output).
std::uint64_t count_nonblank_lines(const std::string& text);

}  // namespace backup
