// QuenlowC's memory while a server streams dial messages without end.
//
// A scripted server (a child process, so that its memory is not counted) answers the windows'
// requests and, for a dial, writes state texts as fast as the client takes them, never ending.
// The windows start, press Connect and run for --seconds (default 30); every second the bench
// writes the process's peak (VmHWM) and current (VmRSS) resident memory. It stops early once the
// resident memory passes --limit-mib (default 6144), so that a runaway cannot take the machine.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/gui/gui_bench_support.h"
#include "client/gui/gui_fonts.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"

namespace {

std::string Message(std::string_view text) {
  std::string message(text);
  message.push_back('\0');
  return message;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The child: serves until the parent goes. Writes the port it took to `port_fd`.
[[noreturn]] void ServeFlood(int port_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::unique_ptr<quenlow::pipe::PipeServer> server;
  std::uint16_t port = 0;
  if (quenlow::pipe::ListenPipe(quenlow::pipe::ListenOptions{.port = 0}, server, &port) != 0) {
    _exit(1);
  }
  if (write(port_fd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
  close(port_fd);
  namespace protocol = quenlow::protocol;
  const std::string state = Message(protocol::kDialStateTexts[7].text.cp932);
  for (;;) {
    std::unique_ptr<quenlow::pipe::PipeInstance> instance = server->WaitForClient();
    if (!instance) _exit(0);
    std::string request;
    if (instance->ReadMessage(protocol::kMaxRequestBytes, std::chrono::seconds(5), request) != 0) {
      continue;
    }
    if (StartsWith(request, protocol::kCommandDialEntry)) {
      while (instance->WriteMessage(state) == 0) {
      }
      continue;
    }
    std::string reply;
    if (StartsWith(request, protocol::kCommandQueryEntry)) {
      reply = "Office ISP\r\n1\r\nOffice ISP\r\n";
    } else if (StartsWith(request, protocol::kCommandStatusEntry)) {
      reply = std::string(protocol::kStatusDisconnected.cp932);
    } else {
      reply = std::string(protocol::kReplyHungUp.cp932);
    }
    instance->WriteMessage(Message(reply));
    instance->Disconnect();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  int seconds = 30;
  long limit_mib = 6144;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--limit-mib") == 0 && i + 1 < argc) {
      limit_mib = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: dial_flood_bench [--seconds N] [--limit-mib N]\n");
      return 2;
    }
  }
  // The server's process is made before any thread of this one exists.
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  const pid_t server_pid = fork();
  if (server_pid < 0) return 1;
  if (server_pid == 0) {
    close(port_pipe[0]);
    ServeFlood(port_pipe[1]);
  }
  close(port_pipe[1]);
  std::uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) return 1;
  close(port_pipe[0]);

  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuenlowClient"));
  quenlow::gui::InstallFontSubstitutions();
  const quenlow::testing::TemporaryHome home;
  quenlow::testing::ScopedEnvironment port_variable("QUENLOW_PORT", std::to_string(port));
  quenlow::bench::StoreServerAndEntry("LOCALHOST", "Office ISP");

  quenlow::bench::ClientWindows windows(std::chrono::hours(1));
  windows.form.show();
  quenlow::bench::RunEventsUntil(
      [&] { return windows.Settled() && !windows.form.memStatus->toPlainText().isEmpty(); },
      std::chrono::seconds(20));
  const quenlow::bench::MemoryFigures started = quenlow::bench::ReadMemoryFigures();
  std::printf("started: VmHWM %ld KiB, VmRSS %ld KiB\n", started.peak_kib, started.resident_kib);
  std::fflush(stdout);
  windows.form.btnConect->click();
  // How many messages the window took so far: the log's lines and those it dropped. Read on the
  // GUI thread, handed to the sampler through an atomic.
  std::atomic<long long> lines_taken{0};
  QTimer line_count;
  QObject::connect(&line_count, &QTimer::timeout, [&] {
    const QString first = windows.form.memStatus->document()->firstBlock().text();
    long long dropped = 0;
    if (first.startsWith(QStringLiteral("（ここより前の "))) {
      dropped = first.mid(8).section(QLatin1Char(' '), 0, 0).toLongLong() - 1;
    }
    lines_taken.store(dropped + windows.form.memStatus->document()->blockCount(),
                      std::memory_order_relaxed);
  });
  line_count.start(100);

  // Measured from a thread of its own: a GUI thread that cannot keep up must not stop the
  // measurement. It ends the process when the time is up.
  std::thread sampler([&] {
    int exit_status = 0;
    // The kernel updates VmHWM lazily; the highest of both readings is reported.
    long peak_seen_kib = 0;
    for (int second = 1; second <= seconds; ++second) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const quenlow::bench::MemoryFigures now = quenlow::bench::ReadMemoryFigures();
      peak_seen_kib = std::max({peak_seen_kib, now.peak_kib, now.resident_kib});
      std::printf("%2d s: VmHWM %ld KiB, VmRSS %ld KiB, messages taken %lld\n", second,
                  now.peak_kib, now.resident_kib, lines_taken.load(std::memory_order_relaxed));
      std::fflush(stdout);
      if (now.resident_kib > limit_mib * 1024) {
        std::printf("stopped: resident memory passed %ld MiB\n", limit_mib);
        exit_status = 1;
        break;
      }
    }
    const quenlow::bench::MemoryFigures end = quenlow::bench::ReadMemoryFigures();
    peak_seen_kib = std::max({peak_seen_kib, end.peak_kib, end.resident_kib});
    std::printf("end: peak resident memory %ld KiB (%.0f MiB)\n", peak_seen_kib,
                static_cast<double>(peak_seen_kib) / 1024);
    std::fflush(stdout);
    kill(server_pid, SIGKILL);
    waitpid(server_pid, nullptr, 0);
    _exit(exit_status);
  });
  QApplication::exec();
  sampler.join();
  return 0;
}
