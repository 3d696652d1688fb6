// The answer head that every answer carries. The read blocks of the read
// targets are built here as they come.
#include "Answers.h"

#include <cstring>

#include "WebRequest.h"

void GetData(const uint8_t* record, uint8_t* answer) {
  // Bytes 0 to 2 echo the read target, so a page matches answers to requests.
  std::memcpy(answer + web_answer::kStringCmd, record, 3);
}
