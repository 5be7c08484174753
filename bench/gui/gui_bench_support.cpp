/*
 * Lets a benchmark drive the client's windows without a user and measure the cost. ClientWindows
 * wires the forms to one channel and one set of services. RunEventsUntil pumps events in place of
 * a blocking loop, also inside ClosingDialogs, so StallMeter's timer keeps beating while a dialog
 * is open.
 */
#include "bench/gui/gui_bench_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "client/core/client_settings.h"
#include "common/codepage.h"

namespace quenlow::bench {

void StoreServerAndEntry(const std::string& server_cp932, const std::string& entry_cp932) {
  client::SettingsStore store;
  if (!store.OpenSettingsKey() || !client::WriteServerName(store, server_cp932) ||
      !client::WriteDefaultEntry(store, entry_cp932)) {
    throw std::runtime_error("the settings cannot be stored");
  }
  store.CloseSettingsKey();
}

gui::MessageAnswer PrintedBoxes::Show(QWidget* /*parent*/, const gui::MessageBoxRequest& request) {
  ++shown_;
  std::fprintf(stderr, "box: %s\n", request.text.toUtf8().constData());
  return gui::MessageAnswer::kOk;
}

int ClosingDialogs::Run(QDialog& dialog) {
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  // The condition is tested before events run, so the default `ready` closes the dialog at once. A
  // dialog that hid itself keeps its own result.
  RunEventsUntil([&] { return !dialog.isVisible() || ready(dialog); }, std::chrono::seconds(60));
  if (dialog.isVisible()) dialog.reject();
  return dialog.result();
}

ClientWindows::ClientWindows(std::chrono::milliseconds status_interval)
    : form(services, status_interval),
      server_form(services, &form),
      entry_form(services, &form),
      about_box(&form) {
  pipe.set_channel(channel.get());
  // Done in the body: the dialogs are declared after form and do not exist while it is
  // constructed.
  form.SetDialogs(&server_form, &entry_form, &about_box);
  server_form.SetEntryDialog(&entry_form);
}

ClientWindows::~ClientWindows() = default;

bool ClientWindows::Settled() const { return !transactions.Busy(); }

bool RunEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    // Checked only between passes, so a slow handler can overrun the limit.
    if (clock.elapsed() >= limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

StallMeter::StallMeter() {
  beat_.setInterval(5);
  beat_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat_, &QTimer::timeout, this, [this] { Beat(); });
}

void StallMeter::Start() {
  clock_.start();
  last_ns_ = 0;
  worst_ms_ = 0;
  beats_ = 0;
  beat_.start();
}

// The gap includes the normal interval: beats at 5 ms and 47 ms give 42 ms, ended at 47.
void StallMeter::Beat() {
  const qint64 now = clock_.nsecsElapsed();
  const double gap_ms = static_cast<double>(now - last_ns_) / 1e6;
  if (gap_ms > worst_ms_) {
    worst_ms_ = gap_ms;
    worst_ended_at_ms_ = static_cast<double>(now) / 1e6;
  }
  last_ns_ = now;
  ++beats_;
}

MemoryFigures ReadMemoryFigures(const std::string& pid) {
  MemoryFigures figures;
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long value = 0;
    // The format's space matches any run of tabs and blanks before the number.
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &value) == 1) figures.peak_kib = value;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &value) == 1) figures.resident_kib = value;
  }
  return figures;
}

}  // namespace quenlow::bench
