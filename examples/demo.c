/* A host program in C that walks the library's main road against the
 * stand-ins and prints each step with the result code it got (number and
 * name), each check as yes or no, and the JSON texts it received, the
 * history's times also as UTC dates. The driver's file events and a log line
 * of the driver come through the stand-in driver client's controls, as the
 * minifilter driver would send them.
 * Everything it makes lies under one temporary directory, removed at the
 * end. Usage: halvern_demo [LIBRARY_DIRECTORY] (build/libdir by default,
 * taken from the working directory). Exits 1 when a step answers other than
 * the road expects, 2 for a wrong argument or a library directory that is
 * not there. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <uchar.h>
#include <unistd.h>

#include "corvane_control.h"
#include "halvern.h"

#define PATH_CAPACITY 512

static const char kEicar[] =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
static const char kClean[] = "hello, world\n";
static const char kService[] = "corvane";
static const char kAltitude[] = "320000";
static const char kEveryEntry[] =
    "{\"from_s\":0,\"to_s\":9999999999,\"file_name\":\"\",\"where_from\":\"\",\"scan_result\":-2}";

static int failures;
static int log_lines; /* lines the host's log callback received */

/* ---- Names of what the library answers ------------------------------------ */

#define NAMED(code) {code, #code}
static const struct {
  int32_t code;
  const char* name;
} kCodeNames[] = {
    NAMED(HV_OK),
    NAMED(HV_FAILED),
    NAMED(HV_INSTANCE_EXISTS),
    NAMED(HV_NO_INSTANCE),
    NAMED(HV_NO_FILE_PROTECTION),
    NAMED(HV_SCANNER_NOT_OPEN),
    NAMED(HV_BAD_ARGUMENT),
    NAMED(HV_ORIGINAL_EXISTS),
    NAMED(HV_QUARANTINED_MISSING),
    NAMED(HV_DIRECTORY_ERROR),
    NAMED(HV_HISTORY_NOT_OPENED),
    NAMED(HV_HISTORY_PREPARE_FAILED),
    NAMED(HV_HISTORY_BIND_FAILED),
    NAMED(HV_HISTORY_STEP_FAILED),
    NAMED(HV_NO_HISTORY),
    NAMED(HV_DRIVER_FILE_MISSING),
    NAMED(HV_CLIENT_NOT_CONNECTED),
    NAMED(HV_CLIENT_NOT_DISCONNECTED),
    NAMED(HV_SERVICE_NOT_RUNNING),
    NAMED(HV_SERVICE_MISSING),
    NAMED(HV_MANAGER_NOT_OPENED),
    NAMED(HV_SERVICE_NOT_OPENED),
    NAMED(HV_SERVICE_NOT_STARTED),
    NAMED(HV_SERVICE_NOT_STOPPED),
    NAMED(HV_SERVICE_NOT_DELETED),
    NAMED(HV_REGISTRY_NOT_WRITTEN),
    NAMED(HV_ENGINE_NOT_OPENED),
    NAMED(HV_SCANNER_CLOSED),
    NAMED(HV_SCANNER_ALREADY_OPEN),
    NAMED(HV_SCAN_REFUSED),
    NAMED(HV_QUARANTINE_LIST_FAILED),
    NAMED(HV_RESTORE_FAILED),
    NAMED(HV_INDEX_NOT_OPENED),
};
#undef NAMED

static const char* CodeName(int32_t code) {
  for (size_t i = 0; i < sizeof kCodeNames / sizeof kCodeNames[0]; i++) {
    if (kCodeNames[i].code == code) return kCodeNames[i].name;
  }
  return "(a code without a name)";
}

/* The driver's verdict bytes. */
enum { kVerdictBlocked = 1, kVerdictAllowed = 2 };

static const char* VerdictName(uint8_t verdict) {
  switch (verdict) {
    case 0: return "ignored";
    case kVerdictBlocked: return "blocked";
    case kVerdictAllowed: return "allowed";
    case CORVANE_NO_VERDICT: return "no verdict";
  }
  return "(an unknown verdict)";
}

/* ---- What the host is told ------------------------------------------------ */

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
  log_lines++;
  printf("  [log %s] %.*s\n", LevelName(level), (int)length, text);
}

static void OnDownloaded(HvFile file, HvDownloadAction* action) {
  printf("  [file downloaded] %s from %s: scan\n", file.path, file.where_from);
  *action = HvDownloadActionScan;
}

static void OnScanStart(HvFile file) { printf("  [scan start] %s\n", file.path); }

static void OnScanEnd(HvFile file, const char* results, uint64_t length) {
  printf("  [scan end] %s: %.*s\n", file.path, (int)length, results);
}

static void OnScanCancel(HvFile file) { printf("  [scan cancel] %s\n", file.path); }

static void OnMalware(HvFile file, const char* results, uint64_t length, HvAction* action) {
  printf("  [malware detected] %s: %.*s\n  -> answer: quarantine\n", file.path, (int)length,
         results);
  *action = HvActionQuarantine;
}

static void OnTokenError(uint64_t code) { printf("  [token error] %llu\n", (unsigned long long)code); }

/* ---- Steps ------------------------------------------------------------------ */

static int32_t Step(const char* what, int32_t code, int32_t expected) {
  printf("%-44s -> %d %s\n", what, (int)code, CodeName(code));
  if (code != expected) {
    printf("  !! expected %d %s\n", (int)expected, CodeName(expected));
    failures++;
  }
  return code;
}

/* A query export: HV_OK is its "yes". */
static void Query(const char* what, int32_t code) {
  printf("%-44s -> %d %s (%s)\n", what, (int)code, CodeName(code), code == HV_OK ? "yes" : "no");
  if (code != HV_OK) {
    printf("  !! expected %d %s (yes)\n", HV_OK, CodeName(HV_OK));
    failures++;
  }
}

static void Verdict(const char* what, uint8_t verdict, uint8_t expected) {
  printf("%-44s -> %u %s\n", what, (unsigned)verdict, VerdictName(verdict));
  if (verdict != expected) {
    printf("  !! expected %u %s\n", (unsigned)expected, VerdictName(expected));
    failures++;
  }
}

/* A check of the demo's own: whether `what` holds. */
static void Check(const char* what, int holds) {
  printf("%-44s -> %s\n", what, holds ? "yes" : "no");
  if (!holds) {
    printf("  !! expected yes\n");
    failures++;
  }
}

/* Prints a JSON text an export answered and releases it. */
static void ShowText(const char* what, char* text) {
  printf("%-44s -> %s\n", what, text != NULL ? text : "(null)");
  if (text == NULL) failures++;
  HvFreeString(text);
}

/* Seconds since 1970 as a UTC date into `date` (32 bytes). */
static void UtcDate(long long seconds, char* date) {
  const time_t when = (time_t)seconds;
  struct tm utc;
  if (gmtime_r(&when, &utc) == NULL || strftime(date, 32, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
    snprintf(date, 32, "(no date)");
  }
}

/* Each entry of a history page with its time as a date beside the seconds;
 * answers the number of entries shown. The page's members stand in the
 * order of their keys, so an entry's "file_name" comes before its
 * "timestamp_s"; the demo's paths hold no quote. */
static int ShowHistoryTimes(const char* page) {
  static const char kName[] = "\"file_name\":\"";
  static const char kTime[] = "\"timestamp_s\":";
  int shown = 0;
  const char* name = page != NULL ? strstr(page, kName) : NULL;
  while (name != NULL) {
    name += strlen(kName);
    const char* name_end = strchr(name, '"');
    const char* stamp = name_end != NULL ? strstr(name_end, kTime) : NULL;
    if (stamp == NULL) break;
    const long long seconds = strtoll(stamp + strlen(kTime), NULL, 10);
    char date[32];
    UtcDate(seconds, date);
    printf("  %s (%lld s): %.*s\n", date, seconds, (int)(name_end - name), name);
    shown++;
    name = strstr(stamp, kName);
  }
  return shown;
}

/* The paths here are ASCII (under /tmp, named by this program), so each byte
 * is one UTF-16 unit. */
static void Widen(const char* path, char16_t* wide) {
  size_t i = 0;
  for (; path[i] != '\0' && i + 1 < PATH_CAPACITY; i++) wide[i] = (char16_t)(unsigned char)path[i];
  wide[i] = 0;
}

/* The driver reports a file on this thread; answers its verdict. */
static uint8_t Report(const char* path) {
  char16_t wide[PATH_CAPACITY];
  Widen(path, wide);
  return CorvaneStandin_DeliverFileEvent(wide, u"https://downloads.example/", (uint32_t)getpid());
}

/* The driver's later notice on a blocked file: the host's action is carried
 * out now. */
static void ReportDone(const char* path) {
  char16_t wide[PATH_CAPACITY];
  Widen(path, wide);
  CorvaneStandin_DeliverFileEventDone(wide, 1);
}

static int WriteText(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return -1;
  const int ok = fputs(text, file) >= 0;
  return fclose(file) == 0 && ok ? 0 : -1;
}

/* Whether the file holds exactly `text`. */
static int HoldsText(const char* path, const char* text) {
  char buffer[256];
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  const size_t read = fread(buffer, 1, sizeof buffer, file);
  fclose(file);
  return read == strlen(text) && memcmp(buffer, text, read) == 0;
}

static int Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

/* The first "quarantined" path of a list text, into `path`; 0 when found. */
static int FirstQuarantined(const char* list, char* path) {
  static const char kKey[] = "\"quarantined\":\"";
  const char* key = list != NULL ? strstr(list, kKey) : NULL;
  const char* start = key != NULL ? key + strlen(kKey) : NULL;
  const char* end = start != NULL ? strchr(start, '"') : NULL;
  if (end == NULL || (size_t)(end - start) >= PATH_CAPACITY) return -1;
  memcpy(path, start, (size_t)(end - start));
  path[end - start] = '\0';
  return 0;
}

/* dir + "/" + name into `path` (PATH_CAPACITY bytes); 0, or -1 when it does
 * not fit. */
static int Join(char* path, const char* dir, const char* name) {
  const int length = snprintf(path, PATH_CAPACITY, "%s/%s", dir, name);
  return length >= 0 && length < PATH_CAPACITY ? 0 : -1;
}

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

/* ---- The road ---------------------------------------------------------------- */

static void WebProtection(void) {
  Step("HvEnableWebProtection", HvEnableWebProtection(NULL, 0), HV_OK);
  Step("HvWebProtectionDriverInstall", HvWebProtectionDriverInstall(), HV_OK);
  Step("HvWebProtectionDriverStart", HvWebProtectionDriverStart(), HV_OK);
  Query("HvWebProtectionDriverIsRunning", HvWebProtectionDriverIsRunning());
  Step("HvWebProtectionStart", HvWebProtectionStart(), HV_OK);
  Step("HvWebProtectionStop", HvWebProtectionStop(), HV_OK);
  Step("HvWebProtectionDriverStop", HvWebProtectionDriverStop(), HV_OK);
  Step("HvWebProtectionDriverUninstall", HvWebProtectionDriverUninstall(), HV_OK);
  HvDisableWebProtection();
  printf("%-44s -> (no result: it returns void)\n", "HvDisableWebProtection");
}

static void EnableAndStart(const char* quarantine_dir) {
  Step("HvEnableFileProtection (with history)",
       HvEnableFileProtection(quarantine_dir, strlen(quarantine_dir), kService, strlen(kService),
                              kAltitude, strlen(kAltitude), true),
       HV_OK);
  Step("HvSetOnTokenErrorEvent", HvSetOnTokenErrorEvent(OnTokenError), HV_OK);
  Step("HvSetOnFileDownloadedEvent", HvSetOnFileDownloadedEvent(OnDownloaded), HV_OK);
  Step("HvSetOnScanStartEvent", HvSetOnScanStartEvent(OnScanStart), HV_OK);
  Step("HvSetOnScanEndEvent", HvSetOnScanEndEvent(OnScanEnd), HV_OK);
  Step("HvSetOnScanCancelEvent", HvSetOnScanCancelEvent(OnScanCancel), HV_OK);
  Step("HvSetOnMalwareDetectedEvent", HvSetOnMalwareDetectedEvent(OnMalware), HV_OK);
  Step("HvInstallFilesystemDriver", HvInstallFilesystemDriver(), HV_OK);
  Step("HvStartFileProtection", HvStartFileProtection(), HV_OK);
}

/* A clean file passes; an EICAR file is blocked, then quarantined on the
 * driver's later notice. */
static void Files(const char* clean, const char* eicar) {
  if (WriteText(clean, kClean) != 0 || WriteText(eicar, kEicar) != 0) {
    printf("  !! cannot write the test files\n");
    failures++;
    return;
  }
  printf("driver: file event on %s\n", clean);
  Verdict("  the driver's verdict", Report(clean), kVerdictAllowed);
  printf("driver: file event on %s\n", eicar);
  Verdict("  the driver's verdict", Report(eicar), kVerdictBlocked);
  printf("driver: later notice on %s\n", eicar);
  ReportDone(eicar);
  Check("  the file is gone from its place", !Exists(eicar));
}

/* The driver's log lines pass through the library's log to the host's
 * callback (level 3 is the driver's "info"). */
static void DriverLog(void) {
  const int before = log_lines;
  printf("driver: log line \"filter attached\"\n");
  CorvaneStandin_DeliverLog(3, u"filter attached");
  Check("  it reached the host's log callback", log_lines > before);
}

static void RestoreFirst(const char* eicar) {
  char* list = HvListQuarantinedFiles();
  char quarantined[PATH_CAPACITY];
  const int found = FirstQuarantined(list, quarantined);
  ShowText("HvListQuarantinedFiles", list);
  if (found != 0) {
    printf("  !! no quarantined file listed\n");
    failures++;
    return;
  }
  char* page = HvFileProtectionDatabaseQuery(kEveryEntry, strlen(kEveryEntry), 10, 0);
  printf("%-44s -> %s\n", "HvFileProtectionDatabaseQuery", page != NULL ? page : "(null)");
  Check("  both files are in the history, with times", ShowHistoryTimes(page) == 2);
  HvFreeString(page);
  Step("HvUnquarantineFile", HvUnquarantineFile(quarantined, strlen(quarantined)), HV_OK);
  Check("  restored byte for byte", HoldsText(eicar, kEicar));
  Check("  the quarantined copy is gone", !Exists(quarantined));
  ShowText("HvListQuarantinedFiles", HvListQuarantinedFiles());
}

static void StopAndDisable(void) {
  Step("HvStopFileProtection", HvStopFileProtection(), HV_OK);
  Step("HvUninstallFilesystemDriver", HvUninstallFilesystemDriver(), HV_OK);
  Step("HvDisableFileProtection", HvDisableFileProtection(), HV_OK);
}

static const char kDefaultLibraryDir[] = "build/libdir";

static void Usage(FILE* out) {
  fprintf(out,
          "usage: halvern_demo [LIBRARY_DIRECTORY]\n"
          "Walks the library's main road against the stand-ins. LIBRARY_DIRECTORY holds\n"
          "the engine's libraries and the driver files (default: %s, from the\n"
          "working directory, as `make demo` runs it from the source tree).\n",
          kDefaultLibraryDir);
}

/* The library directory from the arguments into `*library_dir`; 0, or the
 * exit code when the demo is not to run (after --help, or a wrong argument
 * or a missing directory, said on stderr). */
static int LibraryDirFromArguments(int argc, char** argv, const char** library_dir) {
  struct stat st;
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return -1;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    Usage(stderr);
    return 2;
  }
  *library_dir = argc == 2 ? argv[1] : kDefaultLibraryDir;
  const int found = stat(*library_dir, &st);
  const int error = errno; /* before getcwd and fprintf change it */
  if (found == 0 && S_ISDIR(st.st_mode)) return 0;
  char cwd[PATH_CAPACITY];
  fprintf(stderr, "halvern_demo: library directory %s", *library_dir);
  if ((*library_dir)[0] != '/' && getcwd(cwd, sizeof cwd) != NULL) fprintf(stderr, " (in %s)", cwd);
  fprintf(stderr, ": %s; build it (make demo) and run from the source tree, or name it: %s\n",
          found != 0 ? (error == ENOENT ? "does not exist" : strerror(error)) : "not a directory",
          "halvern_demo LIBRARY_DIRECTORY");
  return 2;
}

int main(int argc, char** argv) {
  const char* library_dir = NULL;
  const int refused = LibraryDirFromArguments(argc, argv, &library_dir);
  if (refused != 0) return refused < 0 ? 0 : refused;
  char root_template[] = "/tmp/halvern-demo-XXXXXX";
  const char* root = mkdtemp(root_template);
  char data_dir[PATH_CAPACITY], quarantine_dir[PATH_CAPACITY], downloads[PATH_CAPACITY];
  char clean[PATH_CAPACITY], eicar[PATH_CAPACITY];
  HvVersion version;
  if (root == NULL) {
    perror("mkdtemp");
    return 1;
  }
  if (Join(data_dir, root, "data") != 0 || Join(quarantine_dir, root, "quarantine") != 0 ||
      Join(downloads, root, "downloads") != 0 || Join(clean, downloads, "readme.txt") != 0 ||
      Join(eicar, downloads, "eicar.com") != 0 || mkdir(downloads, 0700) != 0) {
    fprintf(stderr, "cannot lay out %s\n", root);
    rmdir(root);
    return 1;
  }

  Step("HvSetOnLogEvent", HvSetOnLogEvent(OnLog), HV_OK);
  HvGetVersion(&version);
  printf("version: library %s, scanning engine %s, web engine %s, driver client %s, driver %s\n",
         version.library, version.scanning_engine, version.web_protection_engine,
         version.driver_client, version.filter_driver);
  printf("data directory: %s\nlibrary directory: %s\n", data_dir, library_dir);
  if (Step("HvCreate", HvCreate(data_dir, strlen(data_dir), library_dir, strlen(library_dir)),
           HV_OK) == HV_OK) {
    Step("HvSetApiUrl", HvSetApiUrl("https://api.example.invalid", 27), HV_OK);
    Step("HvSetApiToken", HvSetApiToken("demo-token", 10), HV_OK);
    WebProtection();
    EnableAndStart(quarantine_dir);
    Files(clean, eicar);
    DriverLog();
    RestoreFirst(eicar);
    StopAndDisable();
    Step("HvDestroy", HvDestroy(), HV_OK);
  }
  Step("HvSetOnLogEvent(NULL)", HvSetOnLogEvent(NULL), HV_OK);
  nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  printf("%s\n", failures == 0 ? "the road is clear" : "the road had failures");
  return failures == 0 ? 0 : 1;
}
