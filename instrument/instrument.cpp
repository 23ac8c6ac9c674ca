#include "instrument/instrument.h"

#include "karven/version.h"

namespace remote {

Instrument::Instrument(console::TMainForm& form, std::string serial, SetupStore* setups)
    : form_(form),
      identity_{kManufacturer, kModel, std::move(serial), KARVEN_VERSION},
      setups_(setups) {}

OwnerId Instrument::join(Status& status) {
  const OwnerId client = next_++;
  clients_[client] = &status;
  status.sample(operationCondition(), questionableCondition());
  return client;
}

void Instrument::leave(OwnerId client) {
  clients_.erase(client);
  lock_.end(client);
  sample();
}

std::uint16_t Instrument::operationCondition() const { return lock_.held() ? kOperationLocked : 0; }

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
