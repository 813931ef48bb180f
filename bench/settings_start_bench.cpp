// The program's start on a settings file the reader takes at its largest: a
// history of N entries (1,000,000 by default, about 234 MB) written as the
// program writes it. Each program given is started headless on a fresh data
// folder holding a copy of that file, in turns (several runs each), and
// measured until it reports "start-up complete": the wall time, and its peak
// resident memory then (VmHWM). Also the whole run to its exit (the exit
// saves the settings), from wait4(). Give the program built before a change
// and after it to compare them in one run.
//
//   settings_start_bench [--entries N] [--runs R] [name=]PROGRAM...
//   (no PROGRAM: the one built with this bench)
//
// One line per program (the medians), then the first against the others:
//   program=<name> file_mb=<f> start_s=<t> start_peak_mb=<m> peak_x_file=<m/f> exit_s=<e> exit_peak_mb=<p>
//   versus=<first>/<other> start_ratio=<t1/t2> peak_ratio=<m1/m2>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The settings file as the program writes it: the bookmark tree's history
// folder holding `entries` visits, and a few other settings.
void writeSettings(const std::string& path, long entries) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>bookmark</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>subitems</key>\n\t\t\t<array>\n";
  std::string chunk;
  for (long i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    chunk += "\t\t\t\t<dict>\n\t\t\t\t\t<key>title</key>\n\t\t\t\t\t<string>Page " + n +
             " of a site, somewhat longer too</string>\n\t\t\t\t\t<key>url</key>\n\t\t\t\t\t<string>http://site" + n +
             ".test/page</string>\n\t\t\t\t\t<key>visitCount</key>\n\t\t\t\t\t<integer>" + std::to_string(i % 7 + 1) +
             "</integer>\n\t\t\t\t</dict>\n";
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
  out << "\t\t\t</array>\n\t\t\t<key>title</key>\n\t\t\t<string>History</string>\n\t\t</dict>\n\t</array>\n"
         "\t<key>opt_save_history</key>\n\t<true/>\n\t<key>homepage</key>\n\t<string>about:blank</string>\n"
         "</dict>\n</plist>\n";
}

long hwmKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Run {
  bool ok = false;
  double startSeconds = 0, startPeakMiB = 0, exitSeconds = 0, exitPeakMiB = 0;
};

Run startOnce(const std::string& program, const std::string& settings) {
  char dirTemplate[] = "/tmp/settings_start_bench.XXXXXX";
  const std::string home = ::mkdtemp(dirTemplate);
  std::filesystem::create_directories(home + "/data");
  std::filesystem::copy_file(settings, home + "/data/Preferences.plist");
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const Clock::time_point began = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TOLVA_HOME", home.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(pipeFds[0]);
    ::execl(program.c_str(), program.c_str(), "--headless", "about:blank", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Run run;
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (!run.ok && seen.find("start-up complete") != std::string::npos) {
      run.ok = true;
      run.startSeconds = std::chrono::duration<double>(Clock::now() - began).count();
      run.startPeakMiB = hwmKiB(child) / 1024.0;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.exitSeconds = std::chrono::duration<double>(Clock::now() - began).count();
  run.exitPeakMiB = usage.ru_maxrss / 1024.0;
  run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return run;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Program {
  std::string name, path;
  std::vector<Run> runs;
  double start = 0, peak = 0;
};

}  // namespace

int main(int argc, char** argv) {
  long entries = 1000000;
  int runs = 3;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) {
      entries = std::atol(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      size_t eq = a.find('=');
      programs.push_back(eq == std::string::npos ? Program{a, a, {}} : Program{a.substr(0, eq), a.substr(eq + 1), {}});
    }
  }
  if (programs.empty()) programs.push_back({"built", TOLVA_BINARY, {}});

  char dirTemplate[] = "/tmp/settings_start_bench_file.XXXXXX";
  const std::string dir = ::mkdtemp(dirTemplate);
  const std::string settings = dir + "/Preferences.plist";
  writeSettings(settings, entries);
  const double fileMB = std::filesystem::file_size(settings) / 1e6;
  std::printf("entries=%ld file_mb=%.1f\n", entries, fileMB);
  std::fflush(stdout);

  for (int r = 0; r < runs; ++r)
    for (Program& p : programs) {
      Run run = startOnce(p.path, settings);
      std::printf("run program=%s ok=%d start_s=%.2f start_peak_mb=%.0f exit_s=%.2f exit_peak_mb=%.0f\n",
                  p.name.c_str(), run.ok, run.startSeconds, run.startPeakMiB * 1.048576, run.exitSeconds,
                  run.exitPeakMiB * 1.048576);
      std::fflush(stdout);
      if (run.ok) p.runs.push_back(run);
    }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  for (Program& p : programs) {
    std::vector<double> start, peak, exitS, exitPeak;
    for (const Run& r : p.runs) {
      start.push_back(r.startSeconds);
      peak.push_back(r.startPeakMiB * 1.048576);
      exitS.push_back(r.exitSeconds);
      exitPeak.push_back(r.exitPeakMiB * 1.048576);
    }
    p.start = median(start);
    p.peak = median(peak);
    std::printf("program=%s file_mb=%.1f start_s=%.2f start_peak_mb=%.0f peak_x_file=%.2f exit_s=%.2f exit_peak_mb=%.0f\n",
                p.name.c_str(), fileMB, p.start, p.peak, fileMB > 0 ? p.peak / fileMB : 0, median(exitS),
                median(exitPeak));
  }
  for (size_t i = 1; i < programs.size(); ++i)
    if (programs[i].start > 0 && programs[i].peak > 0)
      std::printf("versus=%s/%s start_ratio=%.1f peak_ratio=%.2f\n", programs[0].name.c_str(),
                  programs[i].name.c_str(), programs[0].start / programs[i].start,
                  programs[0].peak / programs[i].peak);
  return 0;
}
