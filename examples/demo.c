/* A host program in C that walks the library's main road and prints each step
 * with the result code it got. Usage: halvern_demo LIBRARY_DIR */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halvern.h"

static const char* LevelName(HvLogLevel level) {
  switch (level) {
    case HvLogLevelDebug: return "debug";
    case HvLogLevelInfo: return "info";
    case HvLogLevelWarning: return "warning";
    case HvLogLevelError: return "error";
  }
  return "?";
}

static void OnLog(HvLogLevel level, const char* text, size_t length) {
  printf("  [log %s] %.*s\n", LevelName(level), (int)length, text);
}

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static int Step(const char* what, int32_t code) {
  printf("%-40s -> %d\n", what, (int)code);
  return code;
}

int main(int argc, char** argv) {
  const char* library_dir = argc > 1 ? argv[1] : "build/libdir";
  char data_template[] = "/tmp/halvern-demo-XXXXXX";
  char* data_dir = mkdtemp(data_template);
  HvVersion version;
  if (data_dir == NULL) {
    perror("mkdtemp");
    return 1;
  }

  Step("HvSetOnLogEvent", HvSetOnLogEvent(OnLog));
  HvGetVersion(&version);
  printf("version: library %s, scanning engine %s, web engine %s, driver client %s, driver %s\n",
         version.library, version.scanning_engine, version.web_protection_engine,
         version.driver_client, version.filter_driver);

  printf("data directory: %s\nlibrary directory: %s\n", data_dir, library_dir);
  if (Step("HvCreate", HvCreate(data_dir, strlen(data_dir), library_dir, strlen(library_dir))) != HV_OK) {
    return 1;
  }
  Step("HvSetApiUrl", HvSetApiUrl("https://api.example.invalid", 27));
  Step("HvSetApiToken", HvSetApiToken("demo-token", 10));

  /* Web protection: the engine and its network driver's service. */
  Step("HvEnableWebProtection", HvEnableWebProtection(NULL, 0));
  Step("HvWebProtectionDriverInstall", HvWebProtectionDriverInstall());
  Step("HvWebProtectionDriverStart", HvWebProtectionDriverStart());
  Step("HvWebProtectionDriverIsRunning", HvWebProtectionDriverIsRunning());
  Step("HvWebProtectionStart", HvWebProtectionStart());
  Step("HvWebProtectionStop", HvWebProtectionStop());
  Step("HvWebProtectionDriverStop", HvWebProtectionDriverStop());
  Step("HvWebProtectionDriverUninstall", HvWebProtectionDriverUninstall());
  HvDisableWebProtection();
  printf("%-40s -> (no result)\n", "HvDisableWebProtection");

  Step("HvDestroy", HvDestroy());
  Step("HvSetOnLogEvent(NULL)", HvSetOnLogEvent(NULL));
  nftw(data_dir, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
