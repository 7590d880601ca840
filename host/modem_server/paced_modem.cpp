#include "host/modem_server/paced_modem.h"

#include <functional>
#include <utility>

namespace varno::host {

// The one descriptor the intake watches, polled by the owner's loop.
class PacedModem::OneWatcher final : public InputWatcher {
 public:
  void watch(int, std::function<void()> onReadable) override {
    onReadable_ = std::move(onReadable);
  }
  void unwatch(int) override { onReadable_ = nullptr; }
  bool watching() const { return static_cast<bool>(onReadable_); }
  void fire() {
    // A copy: the intake may watch again from inside its own callback.
    if (const std::function<void()> onReadable = onReadable_) {
      onReadable();
    }
  }

 private:
  std::function<void()> onReadable_;
};

// Where the intake delivers the paced bytes: the modem's receiving side, at the frame the
// computer's side of the line is set to.
class PacedModem::ModemSide final : public SerialLinePort {
 public:
  ModemSide(const ClockEndpoint& clock, SerialLinePort& computer, sim::HayesModem& modem)
      : clock_(clock), computer_(computer), modem_(modem) {}

  void receiveByte(std::uint8_t byte, ReceiveErrors) override {
    modem_.byteSent(clock_.now(), byte);
  }
  void receiveBreak() override {}
  void setModemInputs(const ModemInputs&) override {}
  ModemInputs modemInputs() const override { return computer_.modemInputs(); }
  LineSettings lineSettings() const override { return computer_.lineSettings(); }
  ModemControl modemControl() const override { return computer_.modemControl(); }

 private:
  const ClockEndpoint& clock_;
  SerialLinePort& computer_;
  sim::HayesModem& modem_;
};

PacedModem::PacedModem(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& computer,
                       const sim::HayesModemSettings& settings, int fd, PacedIntake::Read read)
    : modem_(std::make_unique<sim::HayesModem>(scheduler, clock, computer, settings)),
      modemSide_(std::make_unique<ModemSide>(clock, computer, *modem_)),
      watcher_(std::make_unique<OneWatcher>()),
      intake_(std::make_unique<PacedIntake>(scheduler, clock, *modemSide_, *watcher_, fd,
                                            [this, read = std::move(read)](std::size_t room) {
                                              return answersDrained() && read(room);
                                            })) {}

PacedModem::~PacedModem() = default;

void PacedModem::start() {
  intake_->start();
}

bool PacedModem::wantsInput() const {
  return watcher_->watching() && answersDrained();
}

void PacedModem::inputReady() {
  watcher_->fire();
}

}  // namespace varno::host
