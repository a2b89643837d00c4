#include "internal/common/log.h"

int main() {
  common::Log("PumpWise: nothing to serve yet");
  return 0;
}
