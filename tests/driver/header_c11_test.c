/* Proves that the stand-in's headers are plain C: a C caller connects, gets a
 * file event's verdict and disconnects. */
#include "corvane_client.h"
#include "corvane_control.h"

#include <stdio.h>
#include <string.h>

static uint32_t seen_process_id;

static uint8_t OnFileEvent(const FilterFileEvent* event, uint32_t process_id) {
  seen_process_id = process_id;
  return event->path != NULL && event->path[0] == u'/' ? 1 : 0;
}
static void OnFileEventDone(const char16_t* path, uint8_t flag) { (void)path, (void)flag; }
static int32_t OnAnswer(const void* request, uint32_t request_size) {
  (void)request, (void)request_size;
  return 0;
}
static void OnLog(int32_t level, const char16_t* message) { (void)level, (void)message; }

int main(void) {
  FilterConfig config;
  int failed = 0;
  memset(&config, 0, sizeof config);
  config.header = 1;
  config.pattern[0] = u'*';
  config.quarantine_dir = u"/q";
  config.extra_text = u"";
  if (FilterInit(u"corvane", config, OnFileEvent, OnFileEventDone, OnAnswer, OnLog) != 0) failed++;
  if (CorvaneStandin_DeliverFileEvent(u"/f", u"web", 42) != 1 || seen_process_id != 42) failed++;
  if (ClientDisconnect() != 0) failed++;
  if (CorvaneStandin_DeliverFileEvent(u"/f", u"web", 42) != CORVANE_NO_VERDICT) failed++;
  CorvaneStandin_Reset();
  printf("%d passed, %d failed\n", 4 - failed, failed);
  return failed == 0 ? 0 : 1;
}
