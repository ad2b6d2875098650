/*
 * Answers print steps with one stored text: Set strips carriage returns and arms a start, and Step
 * then answers start, the text as one line, and stop. step_ begins at 1, so before any Set every
 * step answers stop.
 */
#include "engine/ecr_printer.h"

#include "engine/protocol.h"
#include "foundation/tlv/tlvbuff.h"

namespace pos_ecr {

EcrPrinter::EcrPrinter() : step_(1) {}

EcrPrinter::~EcrPrinter() {}

void EcrPrinter::Set(const std::string& text) {
  step_ = 0;
  text_.clear();
  for (char c : text)
    if (c != '\r') text_.push_back(c);
}

void EcrPrinter::Step(TlvBuff& reply) {
  if (step_ == 0) {
    reply.set(tillgate::tag::PrintCommand, tillgate::print::Start);
    step_ = 1;
  } else if (!text_.empty()) {
    reply.set(tillgate::tag::PrintCommand, tillgate::print::Line);
    reply.set(tillgate::tag::PrintLine, text_);
    text_.clear();
  } else {
    reply.set(tillgate::tag::PrintCommand, tillgate::print::Stop);
  }
}

}  // namespace pos_ecr
