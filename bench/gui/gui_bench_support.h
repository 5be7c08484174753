// What the window benchmarks share: a home of their own, the windows wired as QuenlowC wires them
// (boxes written to standard error instead of shown, dialogs closed once they are ready), a meter
// of the GUI thread's stalls, and the process's memory figures.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"
#include "client/core/settings_store.h"
#include "client/gui/about_box.h"
#include "client/gui/client_form.h"
#include "client/gui/client_services.h"
#include "client/gui/dialog_runner.h"
#include "client/gui/message_box_service.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/secure_channel_refusals.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/transaction_queue.h"
#include "tests/support/temporary_home.h"

namespace quenlow::bench {

// Stores the server and the default entry, as the dialogs would have.
void StoreServerAndEntry(const std::string& server_cp932, const std::string& entry_cp932);

// Writes each box to standard error and answers OK.
class PrintedBoxes final : public gui::MessageBoxService {
 public:
  gui::MessageAnswer Show(QWidget* parent, const gui::MessageBoxRequest& request) override;
  int shown() const { return shown_; }

 private:
  int shown_ = 0;
};

// Shows a dialog, runs events until `ready` holds for it (or 60 s pass), then closes it.
class ClosingDialogs final : public gui::DialogRunner {
 public:
  std::function<bool(QDialog&)> ready = [](QDialog&) { return true; };
  int Run(QDialog& dialog) override;
};

// The client's windows on the real pipe client and settings.
struct ClientWindows {
  explicit ClientWindows(std::chrono::milliseconds status_interval);
  ~ClientWindows();
  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  // True once no transaction the windows asked for is outstanding.
  bool Settled() const;

  // Plain frames on loopback, as the benchmarks' servers speak.
  std::shared_ptr<client::ClientChannel> channel =
      std::make_shared<client::ClientChannel>(false, client::FirstContact::kRefuse);
  client::PipeClient pipe;
  gui::TransactionQueue transactions{channel};
  client::SettingsStore store;
  PrintedBoxes boxes;
  ClosingDialogs dialogs;
  gui::ProgramLifetime lifetime{[](int) {}};
  gui::SettingsAccess settings{store, boxes, lifetime};
  gui::SecureChannelRefusals refusals{boxes};
  gui::ClientServices services{.pipe = pipe,
                               .transactions = transactions,
                               .settings = settings,
                               .boxes = boxes,
                               .dialogs = dialogs,
                               .lifetime = lifetime,
                               .channel = *channel,
                               .refusals = refusals};
  gui::TClientForm form;
  gui::TSelServerForm server_form;
  gui::TSelEntryForm entry_form;
  gui::TAboutBox about_box;
};

// Runs Qt's events until `condition` holds or `limit` passes; true when it held.
bool RunEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Beats every 5 ms on the GUI thread and keeps the longest time between two beats: how long
// the thread could not serve its event loop.
class StallMeter : public QObject {
 public:
  StallMeter();
  void Start();
  void Stop() { beat_.stop(); }
  double worst_ms() const { return worst_ms_; }
  // When the worst stall ended, in ms since Start.
  double worst_ended_at_ms() const { return worst_ended_at_ms_; }
  long beats() const { return beats_; }

 private:
  void Beat();

  QTimer beat_;
  QElapsedTimer clock_;
  qint64 last_ns_ = 0;
  double worst_ms_ = 0;
  double worst_ended_at_ms_ = 0;
  long beats_ = 0;
};

// VmHWM and VmRSS of a process, KiB (from /proc/PID/status); -1 when unreadable.
struct MemoryFigures {
  long peak_kib = -1;
  long resident_kib = -1;
};
MemoryFigures ReadMemoryFigures(const std::string& pid = "self");

}  // namespace quenlow::bench
