#include "instrument/instrument.h"

#include "karven/version.h"

namespace remote {

Instrument::Instrument(console::TMainForm& form, std::string serial, SetupStore* setups)
    : form_(form),
      identity_{kManufacturer, kModel, std::move(serial), KARVEN_VERSION},
      setups_(setups),
      scan_(form, *this) {
  // The operator always wins: a click or key at the window ends a scan first.
  operatorHook_ = form_.addOperatorHook([this] { scan_.endByOperator(); });
}

OwnerId Instrument::join(Status& status) {
  const OwnerId client = next_++;
  clients_[client] = &status;
  status.sample(operationCondition(), questionableCondition());
  return client;
}

// A scan still running ends with its timer; nothing is written on the way out.
Instrument::~Instrument() { form_.removeOperatorHook(operatorHook_); }

Status* Instrument::statusOf(OwnerId client) {
  const auto found = clients_.find(client);
  return found == clients_.end() ? nullptr : found->second;
}

void Instrument::leave(OwnerId client) {
  scan_.ownerGone(client);
  clients_.erase(client);
  lock_.end(client);
  sample();
}

std::uint16_t Instrument::operationCondition() const {
  return static_cast<std::uint16_t>((lock_.held() ? kOperationLocked : 0) | scan_.condition());
}

std::uint16_t Instrument::questionableCondition() const {
  std::uint16_t condition = 0;
  if (!form_.started()) condition |= kQuestionableStartupFailed;
  if (form_.readBackFailed()) condition |= kQuestionableReadBackFailed;
  return condition;
}

void Instrument::sample() {
  const std::uint16_t operation = operationCondition();
  const std::uint16_t questionable = questionableCondition();
  for (auto& [client, status] : clients_) status->sample(operation, questionable);
}

}  // namespace remote
