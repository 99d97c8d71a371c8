// The git that the tests put first on a command's search path (as a link named "git" to this
// program): it counts its runs in the file GIT_RUNS and runs the real git (GIT_STAND_IN_GIT) in
// its own place, except at the first run numbered GIT_ACT_AT, or whose arguments joined by blanks
// match the shell pattern GIT_ACT_ON: there it runs the shell text GIT_ACTION instead, with $GIT
// naming the real git, "$@" the arguments and $PPID the program that started git.
//
// A small static program rather than a shell script, so that a run that does not act costs one
// cheap start and the exec of git, and no shell or further child: the restore's tables start git
// thousands of times through it. It uses the C library alone for the same reason.

#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* value_of(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

/// The number of runs so far, this one included: the count in `file` plus one, written back.
long count_this_run(const char* file) {
  long runs = 0;
  if (FILE* in = fopen(file, "r")) {
    if (fscanf(in, "%ld", &runs) != 1) runs = 0;
    fclose(in);
  }
  ++runs;
  if (FILE* out = fopen(file, "w")) {
    fprintf(out, "%ld\n", runs);
    fclose(out);
  }
  return runs;
}

/// Whether this run is the one to act at: GIT_ACT_ON matched by the arguments joined by blanks
/// when it is set, else the run's number equal to GIT_ACT_AT.
bool acts_here(long run, int argc, char** argv) {
  const char* pattern = value_of("GIT_ACT_ON");
  if (*pattern == '\0') return atol(value_of("GIT_ACT_AT")) == run && *value_of("GIT_ACT_AT") != '\0';
  size_t length = 1;
  for (int i = 1; i < argc; ++i) length += strlen(argv[i]) + 1;
  char* joined = static_cast<char*>(calloc(length, 1));
  if (joined == nullptr) return false;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) strcat(joined, " ");
    strcat(joined, argv[i]);
  }
  const bool matched = fnmatch(pattern, joined, 0) == 0;
  free(joined);
  return matched;
}

}  // namespace

int main(int argc, char** argv) {
  const char* git = value_of("GIT_STAND_IN_GIT");
  const char* runs_file = value_of("GIT_RUNS");
  if (*git == '\0' || *runs_file == '\0') {
    fprintf(stderr, "git stand-in: GIT_STAND_IN_GIT and GIT_RUNS must be set\n");
    return 127;
  }
  const long run = count_this_run(runs_file);
  char acted[4096];
  snprintf(acted, sizeof acted, "%s.acted", runs_file);
  if (access(acted, F_OK) != 0 && acts_here(run, argc, argv)) {
    close(open(acted, O_WRONLY | O_CREAT, 0600));
    setenv("GIT", git, 1);
    // sh -c ACTION git ARGS...: "$@" are git's arguments, and sh takes this program's place, so
    // its $PPID is the program that started git.
    char** shell = static_cast<char**>(calloc(static_cast<size_t>(argc) + 4, sizeof(char*)));
    shell[0] = const_cast<char*>("sh");
    shell[1] = const_cast<char*>("-c");
    shell[2] = const_cast<char*>(value_of("GIT_ACTION"));
    shell[3] = const_cast<char*>("git");
    for (int i = 1; i < argc; ++i) shell[3 + i] = argv[i];
    execv("/bin/sh", shell);
    perror("git stand-in: /bin/sh");
    return 127;
  }
  argv[0] = const_cast<char*>(git);
  execv(git, argv);
  perror("git stand-in: exec git");
  return 127;
}
