/* Proves that halvern.h is plain C and that a C host can call the library. */
#include "halvern.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  HvVersion version;
  int failed = 0;
  memset(&version, 0, sizeof version);
  HvGetVersion(&version);
  if (version.library == NULL || strcmp(version.library, "0.11.1") != 0) failed++;
  if (HvDestroy() != HV_NO_INSTANCE) failed++;
  if (HvSetOnLogEvent(NULL) != HV_OK) failed++;
  HvFreeString(NULL);
  printf("%d passed, %d failed\n", 3 - failed, failed);
  return failed == 0 ? 0 : 1;
}
