// The print-step service: answers the terminal's print-step requests with the
// cash register's own text. One per engine, as long-lived as the engine.
#ifndef TILLGATE_ENGINE_ECR_PRINTER_H
#define TILLGATE_ENGINE_ECR_PRINTER_H

#include <string>

namespace pos_ecr {

class EcrPrinter {
 public:
  EcrPrinter();
  virtual ~EcrPrinter();

  void Set(std::string const& text) { text_ = text; }

  EcrPrinter(EcrPrinter const&) = delete;
  EcrPrinter& operator=(EcrPrinter const&) = delete;

 private:
  std::string text_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_PRINTER_H
