// The result codes every component answers: signed 32-bit, 0 for success,
// grouped in families (1-11 interface and files, 100-104 scan history,
// 200-210 services and the driver client, 300-306 scanner, quarantine list,
// restore and the start of file protection). The numbers are defined here
// once; the C interface's constants are checked against them.
#pragma once

#include <cstdint>

namespace halvern {

enum ResultCode : int32_t {
  kOk = 0,                      // success; also "yes" for queries
  kFailed = 1,                  // the operation did not come about
  kInstanceExists = 2,          // an instance already exists
  kNoInstance = 3,              // no instance (or no web-protection object)
  kNoFileProtection = 4,        // no file-protection object
  kScannerNotOpen = 6,          // the scanner's connection is not open
  kBadArgument = 7,             // a bad argument or missing setting
  kOriginalExists = 8,          // restore: a file exists at the original path
  kQuarantinedMissing = 9,      // restore: no such quarantined file or record
  kDirectoryError = 11,         // a directory is missing or cannot be created
  kHistoryNotOpened = 100,      // the scan history did not open
  kHistoryPrepareFailed = 101,  // scan history: a statement did not compile
  kHistoryBindFailed = 102,     // scan history: a value did not bind
  kHistoryStepFailed = 103,     // scan history: a statement did not complete
  kNoHistory = 104,             // file protection runs without history
  kDriverFileMissing = 200,     // the driver file is not a regular file
  kClientNotConnected = 201,    // the driver client did not connect
  kClientNotDisconnected = 202, // the driver client did not disconnect
  kServiceNotRunning = 203,     // a driver's service is not running
  kServiceMissing = 204,        // a driver's service is missing or incomplete
  kManagerNotOpened = 205,      // the service manager cannot be opened
  kServiceNotOpened = 206,      // a driver's service cannot be opened
  kServiceNotStarted = 207,     // a driver's service cannot be started
  kServiceNotStopped = 208,     // a driver's service cannot be stopped
  kServiceNotDeleted = 209,     // a driver's service cannot be deleted
  kRegistryNotWritten = 210,    // a driver registry value was not written
  kEngineNotOpened = 300,       // the scanning engine's connection did not open
  kScannerClosed = 301,         // shutdown of a closed scanner
  kScannerAlreadyOpen = 302,    // the scanner was already open
  kScanRefused = 303,           // a scan was refused; the file passes
  kQuarantineListFailed = 304,  // the quarantine list was not read
  kRestoreFailed = 305,         // the restored copy was not written or moved
  kIndexNotOpened = 306,        // the file index did not open
};

}  // namespace halvern
