// How long QuenlowC's GUI thread stalls while another client dials.
//
// The real QuenlowS serves a simulated entry whose dial takes about --dial-seconds (default 20).
// Another client (a thread of this program with a pipe client of its own) dials it, which holds
// the service's single instance for the whole dial. Meanwhile the windows do what they do for a
// user: the status timer polls every 5 s, and a quarter into the dial the entry dialog is opened
// from the menu, which asks for the entry list. A 5 ms timer on the GUI thread measures the
// longest time the event loop could not serve it, from the dial's start until everything the
// windows asked for has been answered.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/gui/gui_bench_support.h"
#include "client/core/dial_observer.h"
#include "client/core/pipe_client.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/owner_draw_combo_box.h"
#include "tests/support/service_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using quenlow::bench::ClientWindows;

// Waits for the end of one dial exchange on the reader thread.
class FinishWaiter final : public quenlow::client::DialObserver {
 public:
  void OnDialProgress(std::string_view /*text*/) override {}
  void OnDialFinished(quenlow::client::DialOutcome outcome, std::string_view /*text*/) override {
    const std::lock_guard lock(mutex_);
    outcome_ = outcome;
    finished_.notify_all();
  }
  quenlow::client::DialOutcome Wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<quenlow::client::DialOutcome> outcome_;
};

// The other client: dials `entry` and waits for the end. Returns the seconds the dial took.
double DialAsAnotherClient(const std::string& entry, std::atomic<bool>& started) {
  quenlow::client::PipeClient other;
  other.connection_settings().set_server_name("LOCALHOST");
  other.connection_settings().set_entry_name(entry);
  other.connection_settings().set_user_name("other");
  other.connection_settings().set_password("pw");
  FinishWaiter waiter;
  const auto begin = Clock::now();
  // A dial does not wait for the instance: try again while the windows' last poll holds it.
  while (!other.StartDial(waiter)) {
    if (Clock::now() - begin > std::chrono::seconds(10)) {
      std::fprintf(stderr, "the other client's dial did not start\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  started = true;
  const auto dial_start = Clock::now();
  waiter.Wait();
  other.CloseDialExchange();
  return std::chrono::duration<double>(Clock::now() - dial_start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  int dial_seconds = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dial-seconds") == 0 && i + 1 < argc) {
      dial_seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: gui_stall_bench [--dial-seconds N]\n");
      return 2;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuenlowClient"));
  quenlow::gui::InstallFontSubstitutions();

  const quenlow::testing::TemporaryHome home;
  // Ten steps: nine states and the outcome.
  const int step_ms = dial_seconds * 1000 / 10;
  quenlow::testing::ServiceProcess service("[Slow ISP]\nStepMs=" + std::to_string(step_ms) +
                                           "\nStates=0,1,2,3,4,5,6,7,8\n[Office ISP]\nStepMs=10\n");
  service.SetMachineHive(quenlow::testing::MachineHiveSharing(u"Office ISP"));
  service.Start();
  quenlow::testing::ScopedEnvironment port("QUENLOW_PORT", std::to_string(service.port()));
  quenlow::bench::StoreServerAndEntry("LOCALHOST", "Office ISP");

  ClientWindows windows(std::chrono::milliseconds(5000));
  windows.dialogs.ready = [&](QDialog&) {
    return windows.entry_form.cbxEntry->count() > 0 && windows.Settled();
  };
  windows.form.show();
  if (!quenlow::bench::RunEventsUntil(
          [&] { return windows.Settled() && !windows.form.memStatus->toPlainText().isEmpty(); },
          std::chrono::seconds(20))) {
    std::fprintf(stderr, "the windows did not start\n");
    return 1;
  }

  quenlow::bench::StallMeter meter;
  std::atomic<bool> dial_started{false};
  std::atomic<bool> dial_done{false};
  double dial_took_s = 0;
  std::thread other([&] {
    dial_took_s = DialAsAnotherClient("Slow ISP", dial_started);
    dial_done = true;
  });
  quenlow::bench::RunEventsUntil([&] { return dial_started.load(); }, std::chrono::seconds(15));
  meter.Start();
  const auto measure_start = Clock::now();
  bool entry_dialog_done = false;
  QTimer::singleShot(dial_seconds * 1000 / 4, &windows.form, [&] {
    windows.form.mnuEntry->trigger();
    entry_dialog_done = true;
  });
  const bool settled = quenlow::bench::RunEventsUntil(
      [&] { return dial_done && entry_dialog_done && windows.Settled(); },
      std::chrono::seconds(dial_seconds + 60));
  meter.Stop();
  const double measured_s = std::chrono::duration<double>(Clock::now() - measure_start).count();
  other.join();

  std::printf("other client's dial: %.1f s\n", dial_took_s);
  std::printf("measured: %.1f s, %ld beats of the 5 ms timer%s\n", measured_s, meter.beats(),
              settled ? "" : " (the windows did not settle)");
  std::printf("worst stall of the GUI thread: %.1f ms (ended %.1f s into the dial)\n",
              meter.worst_ms(), meter.worst_ended_at_ms() / 1000);
  std::printf("boxes shown: %d\n", windows.boxes.shown());
  return settled ? 0 : 1;
}
