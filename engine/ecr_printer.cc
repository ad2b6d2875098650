#include "engine/ecr_printer.h"

namespace pos_ecr {

EcrPrinter::EcrPrinter() {}

EcrPrinter::~EcrPrinter() {}

}  // namespace pos_ecr
