/* Times programs side by side: runs each of the commands it is given in
 * turn, round after round, and prints for each the median and quartiles of
 * its wall time and the median of its processor time.
 *
 *   runner [-n RUNS] [-s SAMPLES] COMMAND [';' COMMAND]...
 *   COMMAND: [-l LABEL] [-i IN] [-o OUT] [-e NAME=VALUE]... PROGRAM [ARG]...
 *
 * Each command's environment (the runner's own, with its -e settings in
 * place of any of the same name), argument list and files are prepared
 * before the first run. A run of a command starts it with posix_spawn on
 * IN as standard input (default /dev/null) and OUT as standard output
 * (default /dev/null; emptied before each run, so it holds the last run's
 * output), standard error the runner's own, and waits for it; only the
 * span from just before the spawn to just after the wait is timed, with
 * the monotonic clock. The processor time is the user and system time
 * that wait4 reports for the child and the children it waited for.
 *
 * Prints one line per command: "MEDIAN Q1 Q3 CPU_MEDIAN LABEL" in
 * milliseconds (LABEL defaults to the program). With -s, also appends one
 * line "INDEX WALL_MS CPU_MS" per run to the file SAMPLES, INDEX counting
 * the commands from 0. A run that fails to start, ends with a status other
 * than 0 or by a signal stops the runner with a message and status 1. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* One command and everything its runs need, made before the timing. */
struct command {
  const char* label;
  char** argv;    /* points into the runner's own argument list */
  char** envp;    /* the runner's environment with the -e settings */
  int in, out;    /* descriptors of IN and OUT, close-on-exec */
  posix_spawn_file_actions_t actions;
  double* wall;   /* per run, in ms */
  double* cpu;
};

static void fail(const char* what) {
  fprintf(stderr, "runner: %s\n", what);
  exit(1);
}

static void failErrno(const char* what, const char* name) {
  fprintf(stderr, "runner: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void* allocate(size_t count, size_t size) {
  void* memory = calloc(count ? count : 1, size);
  if (!memory) fail("out of memory");
  return memory;
}

/* Marks every descriptor above standard error close-on-exec, so that no
 * child inherits what the runner's caller left open. */
static void closeInheritedOnExec(void) {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) failErrno("cannot list", "/proc/self/fd");
  const int own = dirfd(folder);
  struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    char* end;
    long fd = strtol(entry->d_name, &end, 10);
    if (*end || end == entry->d_name || fd <= 2 || fd == own) continue;
    int flags = fcntl((int)fd, F_GETFD);
    if (flags >= 0) fcntl((int)fd, F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(folder);
}

/* The runner's environment with the settings of a command put in. */
static char** environmentWith(char** settings, size_t count) {
  size_t own = 0;
  while (environ[own]) ++own;
  char** envp = allocate(own + count + 1, sizeof *envp);
  size_t used = 0;
  for (size_t i = 0; i < own; ++i) {
    const char* equals = strchr(environ[i], '=');
    size_t name = equals ? (size_t)(equals - environ[i]) : strlen(environ[i]);
    int replaced = 0;
    for (size_t s = 0; s < count && !replaced; ++s)
      replaced = strncmp(settings[s], environ[i], name) == 0 && settings[s][name] == '=';
    if (!replaced) envp[used++] = environ[i];
  }
  for (size_t s = 0; s < count; ++s) envp[used++] = settings[s];
  envp[used] = NULL;
  return envp;
}

static int openFile(const char* name, int flags) {
  int fd = open(name, flags | O_CLOEXEC, 0644);
  if (fd < 0) failErrno("cannot open", name);
  return fd;
}

/* Reads one command from args (up to a lone ";" or the end); returns the
 * number of arguments it took, the ";" included. */
static int parseCommand(char** args, int count, struct command* command, int runs) {
  const char *in = "/dev/null", *out = "/dev/null";
  char** settings = allocate((size_t)count, sizeof *settings);
  size_t settingCount = 0;
  int at = 0;
  command->label = NULL;
  while (at < count && args[at][0] == '-') {
    const char* option = args[at];
    if (strcmp(option, "--") == 0) {
      ++at;
      break;
    }
    if (at + 1 >= count || option[2]) fail("an option of a command wants a value: -l, -i, -o or -e");
    const char* value = args[at + 1];
    switch (option[1]) {
      case 'l': command->label = value; break;
      case 'i': in = value; break;
      case 'o': out = value; break;
      case 'e':
        if (!strchr(value, '=') || value[0] == '=') fail("-e wants NAME=VALUE");
        settings[settingCount++] = args[at + 1];
        break;
      default: fail("unknown option of a command (-l, -i, -o or -e)");
    }
    at += 2;
  }
  int first = at;
  while (at < count && strcmp(args[at], ";") != 0) ++at;
  if (at == first || at + 1 == count) fail("a command names no program");
  command->argv = allocate((size_t)(at - first + 1), sizeof *command->argv);
  for (int i = first; i < at; ++i) command->argv[i - first] = args[i];
  if (!command->label) command->label = command->argv[0];
  command->envp = environmentWith(settings, settingCount);
  command->in = openFile(in, O_RDONLY);
  command->out = openFile(out, O_WRONLY | O_CREAT | O_TRUNC);
  if (posix_spawn_file_actions_init(&command->actions) != 0 ||
      posix_spawn_file_actions_adddup2(&command->actions, command->in, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&command->actions, command->out, 1) != 0)
    fail("cannot prepare the file actions of a command");
  command->wall = allocate((size_t)runs, sizeof(double));
  command->cpu = allocate((size_t)runs, sizeof(double));
  free(settings);  /* envp keeps pointers to the arguments, not to settings */
  return at < count ? at + 1 : at;
}

/* Gives back what parseCommand made. */
static void releaseCommand(struct command* command) {
  posix_spawn_file_actions_destroy(&command->actions);
  close(command->in);
  close(command->out);
  free(command->argv);
  free(command->envp);
  free(command->wall);
  free(command->cpu);
}

static double milliseconds(const struct timespec* from, const struct timespec* to) {
  return (double)(to->tv_sec - from->tv_sec) * 1e3 + (double)(to->tv_nsec - from->tv_nsec) / 1e6;
}

/* One run of command: its files rewound and emptied first, then the timed
 * spawn and wait. */
static void runOnce(struct command* command, int run) {
  if (lseek(command->in, 0, SEEK_SET) < 0 && errno != ESPIPE) failErrno("cannot rewind the input of", command->label);
  if (ftruncate(command->out, 0) < 0 && errno != EINVAL) failErrno("cannot empty the output of", command->label);
  if (lseek(command->out, 0, SEEK_SET) < 0 && errno != ESPIPE) failErrno("cannot rewind the output of", command->label);
  struct timespec start, end;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  pid_t child;
  int status = 0;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int error = posix_spawn(&child, command->argv[0], &command->actions, NULL, command->argv, command->envp);
  if (error == 0) {
    while (wait4(child, &status, 0, &usage) < 0)
      if (errno != EINTR) failErrno("cannot wait for", command->label);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (error != 0) {
    errno = error;
    failErrno("cannot start", command->argv[0]);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status))
      fprintf(stderr, "runner: %s ended by signal %d in run %d\n", command->label, WTERMSIG(status), run + 1);
    else
      fprintf(stderr, "runner: %s ended with status %d in run %d\n", command->label, WEXITSTATUS(status), run + 1);
    exit(1);
  }
  command->wall[run] = milliseconds(&start, &end);
  command->cpu[run] = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

static int ascending(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* The value at fraction of the sorted values (linear between neighbours). */
static double quantile(const double* sorted, int count, double fraction) {
  double place = fraction * (count - 1);
  int below = (int)place;
  if (below + 1 >= count) return sorted[count - 1];
  return sorted[below] + (place - below) * (sorted[below + 1] - sorted[below]);
}

int main(int argc, char** argv) {
  int runs = 9;
  const char* samplesName = NULL;
  int at = 1;
  while (at + 1 < argc && (strcmp(argv[at], "-n") == 0 || strcmp(argv[at], "-s") == 0)) {
    if (argv[at][1] == 'n') {
      char* end;
      long value = strtol(argv[at + 1], &end, 10);
      if (*end || value < 1 || value > 1000000) fail("-n wants a number of runs from 1 to 1000000");
      runs = (int)value;
    } else {
      samplesName = argv[at + 1];
    }
    at += 2;
  }
  if (at >= argc) fail("usage: runner [-n RUNS] [-s SAMPLES] COMMAND [';' COMMAND]...");
  closeInheritedOnExec();

  struct command* commands = allocate((size_t)(argc - at), sizeof *commands);
  int count = 0;
  while (at < argc) at += parseCommand(argv + at, argc - at, &commands[count++], runs);
  FILE* samples = NULL;
  if (samplesName) {
    samples = fopen(samplesName, "ae");
    if (!samples) failErrno("cannot open", samplesName);
  }

  for (int run = 0; run < runs; ++run)
    for (int c = 0; c < count; ++c) runOnce(&commands[c], run);

  for (int c = 0; c < count; ++c) {
    struct command* command = &commands[c];
    if (samples)
      for (int run = 0; run < runs; ++run) fprintf(samples, "%d %.6f %.6f\n", c, command->wall[run], command->cpu[run]);
    qsort(command->wall, (size_t)runs, sizeof(double), ascending);
    qsort(command->cpu, (size_t)runs, sizeof(double), ascending);
    printf("%.6f %.6f %.6f %.6f %s\n", quantile(command->wall, runs, 0.5), quantile(command->wall, runs, 0.25),
           quantile(command->wall, runs, 0.75), quantile(command->cpu, runs, 0.5), command->label);
  }
  if (samples && fclose(samples) != 0) failErrno("cannot write", samplesName);
  for (int c = 0; c < count; ++c) releaseCommand(&commands[c]);
  free(commands);
  return 0;
}
