// The host's C callbacks of file protection, wrapped into the callables that
// the file-protection object holds.
#pragma once

#include "file_protection/events.h"
#include "halvern.h"

namespace halvern {

// Each wrapper answers a callable that holds nothing but the host's pointer,
// or an empty one for a null pointer (the event is then not raised and the
// default answer stands). Calling it turns the arguments into their C form
// and calls the host on the calling thread; the HvFile texts, the results
// text and the answer pointer stay valid for that call and are not used
// after it. An answer pointer is the address of the caller's own variable.
// A results text that cannot be written (never on the road of an event:
// parsed results are valid UTF-8) does not raise the event, so the default
// answer stands: scan-end says nothing, malware is deleted. The callables
// keep no state, take no lock and never throw; the wrappers throw only
// std::bad_alloc.
FileDownloadedCallback WrapOnDownloadDetected(HvOnFileDownloadedEvent callback);
ScanStartCallback WrapOnScanStart(HvOnScanStartEvent callback);
ScanEndCallback WrapOnScanEnd(HvOnScanEndEvent callback);
ScanCancelCallback WrapOnScanCancel(HvOnScanCancelEvent callback);
MalwareDetectedCallback WrapOnMalwareDetected(HvOnMalwareDetectedEvent callback);
// The code is sign-extended to 64 bits and passed as unsigned.
TokenErrorCallback WrapOnTokenError(HvOnTokenErrorEvent callback);

}  // namespace halvern
