/* Proves that halvern.h is plain C and that a C host can call the library. */
#include "halvern.h"

#include <stdio.h>
#include <string.h>

/* A host's callbacks of every type, answering through their pointers. */
static int events_seen;

static void OnDownloaded(HvFile file, HvDownloadAction* action) {
  if (strcmp(file.path, "/downloads/a.exe") == 0 && *action == HvDownloadActionScan) {
    *action = HvDownloadActionSkip;
  }
}
static void OnScanStart(HvFile file) { events_seen += file.where_from != NULL; }
static void OnScanEnd(HvFile file, const char* results, uint64_t length) {
  (void)file;
  events_seen += results != NULL && strlen(results) == length;
}
static void OnScanCancel(HvFile file) { events_seen += file.path != NULL; }
static void OnMalware(HvFile file, const char* results, uint64_t length, HvAction* action) {
  (void)file;
  (void)results;
  (void)length;
  if (*action == HvActionDelete) *action = HvActionQuarantine;
}
static void OnTokenError(uint64_t code) { events_seen += code == 401u; }

static int CallbacksAnswer(void) {
  const HvFile file = {"/downloads/a.exe", "web"};
  HvOnFileDownloadedEvent downloaded = OnDownloaded;
  HvOnScanStartEvent started = OnScanStart;
  HvOnScanEndEvent ended = OnScanEnd;
  HvOnScanCancelEvent cancelled = OnScanCancel;
  HvOnMalwareDetectedEvent malware = OnMalware;
  HvOnTokenErrorEvent token_error = OnTokenError;
  HvDownloadAction download_action = HvDownloadActionScan;
  HvAction action = HvActionDelete;
  int failed = 0;
  downloaded(file, &download_action);
  started(file);
  ended(file, "[]", 2);
  cancelled(file);
  malware(file, "[]", 2, &action);
  token_error(401);
  if (download_action != HvDownloadActionSkip) failed++;
  if (action != HvActionQuarantine || HvActionNone != 0) failed++;
  if (events_seen != 4) failed++;
  return failed;
}

/* Without an instance every file-protection export answers 3, the JSON ones
 * in the error form of their text, which the host releases. */
static int WithoutInstance(void) {
  char* list = HvListQuarantinedFiles();
  char* page = HvFileProtectionDatabaseQuery("{}", 2, 10, 0);
  int failed = 0;
  if (HvEnableFileProtection("q", 1, "s", 1, "1", 1, true) != HV_NO_INSTANCE ||
      HvSetOnTokenErrorEvent(OnTokenError) != HV_NO_INSTANCE) {
    failed++;
  }
  if (list == NULL || strcmp(list, "{\"data\":[],\"result\":3}") != 0) failed++;
  if (page == NULL ||
      strcmp(page, "{\"data\":[],\"pages_count\":0,\"records_count\":0,\"result\":3}") != 0) {
    failed++;
  }
  HvFreeString(list);
  HvFreeString(page);
  return failed;
}

/* A host sees the exports as plain declarations: only the library's own
 * build marks them for export (a host on the target platform sees them
 * imported). */
#define TEXT_OF(x) #x
#define EXPANDED_TEXT_OF(x) TEXT_OF(x)
static int ExportsAreNotMarkedForTheHost(void) {
  return strcmp(EXPANDED_TEXT_OF(HV_EXPORT), "") == 0 ? 0 : 1;
}

int main(void) {
  HvVersion version;
  int failed = 0;
  memset(&version, 0, sizeof version);
  HvGetVersion(&version);
  if (version.library == NULL || strcmp(version.library, "0.11.1") != 0) failed++;
  if (HvDestroy() != HV_NO_INSTANCE) failed++;
  if (HvSetOnLogEvent(NULL) != HV_OK) failed++;
  HvFreeString(NULL);
  failed += CallbacksAnswer();
  failed += WithoutInstance();
  failed += ExportsAreNotMarkedForTheHost();
  printf("%d passed, %d failed\n", 10 - failed, failed);
  return failed == 0 ? 0 : 1;
}
