// The print-step service: answers the terminal's print-step requests with the
// cash register's own text. One per engine, as long-lived as the engine.
#ifndef TILLGATE_ENGINE_ECR_PRINTER_H
#define TILLGATE_ENGINE_ECR_PRINTER_H

#include <cstdint>
#include <string>

class TlvBuff;

namespace pos_ecr {

class EcrPrinter {
 public:
  EcrPrinter();
  virtual ~EcrPrinter();

  EcrPrinter(EcrPrinter const&) = delete;
  EcrPrinter& operator=(EcrPrinter const&) = delete;

  // Keeps text, every carriage return removed, for the next print steps.
  virtual void Set(const std::string& text);
  // Answers one print step: start after a Set, then the whole text as one
  // line, then stop for every further step.
  virtual void Step(TlvBuff& reply);

 private:
  std::string text_;
  uint32_t step_;  // 0 until the start has been answered
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_PRINTER_H
