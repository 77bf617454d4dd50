// The benchmarks' runner (bench/runner.c): what it hands each program it
// times (arguments, environment, standard input and output, no inherited
// descriptors), the order of the runs, what it prints and how a failed run
// stops it. Nothing here looks at the times themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/CgiRunner.h"

namespace {

using namespace testsupport;

const std::string kRunner = VIVEREZID_BENCH_RUNNER_EXE;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The label of a runner output line "MEDIAN Q1 Q3 CPU LABEL", and whether
// the four numbers before it are there.
std::string labelOf(const std::string& line) {
  std::istringstream in(line);
  double number;
  for (int i = 0; i < 4; ++i)
    if (!(in >> number) || number < 0) return "(no four numbers: " + line + ")";
  std::string label;
  std::getline(in >> std::ws, label);
  return label;
}

class BenchRunnerTest : public ::testing::Test {
 protected:
  TestTree tree;
  std::string file(const std::string& name) const { return tree.path(name); }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), kRunner);
    return runProgram(args);
  }
};

TEST_F(BenchRunnerTest, EveryRunGetsItsInputFromTheStartAndLeavesOnlyItsOwnOutput) {
  tree.writeFile("in", "one line of input\n");
  // Each run appends what it read to a log and prints how many runs the
  // log has seen so far; the first run prints more than the later ones.
  const std::string script = "cat >>" + file("log") + "; n=$(wc -l <" + file("log") +
                             "); if [ $n = 1 ]; then echo 'the first run prints more'; else echo $n; fi";
  RunResult r = run({"-n", "3", "-l", "reader", "-i", file("in"), "-o", file("out"), "/bin/sh", "-c", script});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree.readFile("log"), "one line of input\none line of input\none line of input\n");
  EXPECT_EQ(tree.readFile("out"), "3\n");  // the last run's output, nothing of the earlier ones
  ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out;
  EXPECT_EQ(labelOf(r.out), "reader");
}

TEST_F(BenchRunnerTest, EachCommandHasItsOwnEnvironmentSettings) {
  RunResult r = run({"-n", "2", "-o", file("first"), "-e", "BENCH_A=first", "-e", "PATH=/nowhere", "/usr/bin/env",
                     ";", "-o", file("second"), "-e", "BENCH_B=second=with=equals", "/usr/bin/env"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> first = linesOf(tree.readFile("first")), second = linesOf(tree.readFile("second"));
  auto count = [](const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(first, "BENCH_A=first"));
  EXPECT_EQ(count(first, "BENCH_B="), 0);
  // A setting takes the place of the runner's own variable of that name.
  EXPECT_TRUE(has(first, "PATH=/nowhere"));
  EXPECT_EQ(count(first, "PATH="), 1);
  EXPECT_TRUE(has(second, "BENCH_B=second=with=equals"));
  EXPECT_EQ(count(second, "BENCH_A="), 0);
  EXPECT_EQ(count(second, "PATH="), 1);  // the runner's own
  EXPECT_FALSE(has(second, "PATH=/nowhere"));
}

TEST_F(BenchRunnerTest, CommandsTakeTurnsAndEveryRunIsASample) {
  const std::string log = file("order");
  RunResult r = run({"-n", "3", "-s", file("samples"), "-l", "a", "/bin/sh", "-c", "echo a >>" + log, ";", "-l",
                     "b b", "/bin/sh", "-c", "echo b >>" + log, ";", "-l", "c", "/bin/sh", "-c", "echo c >>" + log});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree.readFile("order"), "a\nb\nc\na\nb\nc\na\nb\nc\n");
  std::vector<std::string> labels;
  for (const std::string& line : linesOf(r.out)) labels.push_back(labelOf(line));
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b b", "c"}));
  // One line "INDEX WALL CPU" per run of each command.
  int perIndex[3] = {0, 0, 0};
  for (const std::string& line : linesOf(tree.readFile("samples"))) {
    std::istringstream in(line);
    int index;
    double wall, cpu;
    ASSERT_TRUE(in >> index >> wall >> cpu) << line;
    ASSERT_TRUE(index >= 0 && index < 3) << line;
    EXPECT_GE(wall, 0);
    EXPECT_GE(cpu, 0);
    ++perIndex[index];
  }
  EXPECT_EQ(perIndex[0], 3);
  EXPECT_EQ(perIndex[1], 3);
  EXPECT_EQ(perIndex[2], 3);
}

TEST_F(BenchRunnerTest, ProgramsInheritNoDescriptorOfTheCaller) {
  // The runner is started with descriptor 7 open; its program lists its own.
  RunResult r = runProgram({"/bin/sh", "-c",
                            "exec 7>" + file("held") + "; exec " + kRunner + " -n 1 -o " + file("fds") +
                                " /bin/ls /proc/self/fd"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0, 1, 2 and the one that ls reads the folder with.
  EXPECT_EQ(linesOf(tree.readFile("fds")).size(), 4u) << tree.readFile("fds");
  EXPECT_EQ(tree.readFile("fds").find("7\n"), std::string::npos) << tree.readFile("fds");
}

TEST_F(BenchRunnerTest, AFailedRunStopsTheRunnerAndSaysWhich) {
  // A program that fails in its second run, after a good first one.
  const std::string secondFails = "echo >>" + file("count") + "; [ $(wc -l <" + file("count") + ") -lt 2 ] || ";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-n", "3", "-l", "fails", "/bin/sh", "-c", "exit 3"}, "runner: fails ended with status 3 in run 1"},
      {{"-n", "3", "-l", "later", "/bin/sh", "-c", secondFails + "exit 4"},
       "runner: later ended with status 4 in run 2"},
      {{"-n", "3", "-l", "killed", "/bin/sh", "-c", "kill -9 $$"}, "runner: killed ended by signal 9 in run 1"},
      {{"-n", "3", "/no/such/program"}, "runner: cannot start /no/such/program"},
      {{"-n", "3", "-i", "/no/such/input", "/bin/true"}, "runner: cannot open /no/such/input"},
      {{"-n", "0", "/bin/true"}, "runner: -n wants a number of runs"},
      {{"-n", "2", "-e", "NOEQUALS", "/bin/true"}, "runner: -e wants NAME=VALUE"},
      {{"-n", "2", "/bin/true", ";"}, "runner: a command names no program"},
      {{"-n", "2", "-x", "y", "/bin/true"}, "runner: unknown option"},
  };
  for (const Case& c : cases) {
    tree.writeFile("count", "");
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;  // no figures from a failed run
  }
}

}  // namespace
