// A report as a CUPS job: sent in UTF-8 through the destination API, then
// followed until the server says what became of it. Every wait inside
// libcups comes back here every tenth of a second, so that Esc can give up
// and a signal can end the program meanwhile.
#include <cups/cups.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cp866.h"
#include "printer_job.h"

namespace pc::printing {
namespace {

constexpr const char* job_title = "vokar: результаты";
constexpr int poll_ms = 250;
constexpr int patience_ms = 30000;      // not printed by then: left in the queue
constexpr int silence_limit_ms = 30000;  // a server silent this long is lost
constexpr int cancel_limit_ms = 2000;
constexpr int tick_ms = 100;

http_t* http = nullptr;
cups_dest_t* dest = nullptr;
cups_dinfo_t* info = nullptr;
int job_id = 0;
char printer_uri[1024];
char resource[1024];

bool cancelling = false;
bool operator_quit = false;  // Esc came during a wait inside libcups
int silence_ms = 0;          // of the request under way

// libcups's timeout callback: 1 to go on waiting, 0 to give the request up.
int on_silence(http_t*, void*) {
  silence_ms += tick_ms;
  bool esc = operator_gives_up(0);  // signals are acted on here too
  if (esc && !cancelling) {
    operator_quit = true;
    return 0;
  }
  return silence_ms < (cancelling ? cancel_limit_ms : silence_limit_ms);
}

void quiet_start() { silence_ms = 0; }

// A server that asks for a password gets none: libcups would otherwise ask
// for it on the terminal, through the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

http_t* open_connection(int msec) {
  http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr);
  if (h) httpSetTimeout(h, tick_ms / 1000.0, on_silence, nullptr);
  return h;
}

// Attempts of a quarter of a second, so that the operator is heard between
// them; an attempt that fails sooner is an answer.
bool connect_to_server() {
  for (long started = now_ms();;) {
    long tried = now_ms();
    http = open_connection(250);
    if (http) return true;
    int e = errno;
    bool timed_out = now_ms() - tried >= 200;
    if (!timed_out || now_ms() - started >= silence_limit_ms) {
      const char* why = cupsLastErrorString();
      fail(print_fault::server_unreachable, why && *why ? why : std::strerror(e));
      return false;
    }
    if (operator_gives_up(0)) {
      fail(print_fault::given_up);
      return false;
    }
  }
}

void finish() {
  if (info) cupsFreeDestInfo(info);
  if (dest) cupsFreeDests(1, dest);
  if (http) httpClose(http);
  info = nullptr;
  dest = nullptr;
  http = nullptr;
  job_id = 0;
}

// A job that is not to print after all. The connection may be in the middle
// of a request given up, so a new one is made. Whether the server confirmed
// it goes into the outcome.
void cancel_job() {
  if (job_id <= 0) return;
  if (http) httpClose(http);
  cancelling = true;
  http = open_connection(1000);
  quiet_start();
  bool done = http && cupsCancelDestJob(http, dest, job_id) <= IPP_STATUS_OK_CONFLICTING;
  cancelling = false;
  outcome.cancel = done ? 1 : -1;
}

const char* text_of(ipp_t* response, const char* name) {
  const char* s = ippGetString(ippFindAttribute(response, name, IPP_TAG_ZERO), 0, nullptr);
  return s ? s : "";
}

struct facts {
  int state;
  bool attempted;  // the job has been tried once already
  char message[256];
};

bool ask(ipp_t* request, const char* const* wanted, int count, ipp_t*& response) {
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, wanted);
  quiet_start();
  response = cupsDoRequest(http, request, resource);
  if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return true;
  ippDelete(response);
  response = nullptr;
  return false;
}

bool ask_printer(facts& f) {
  static const char* const wanted[] = {"printer-state", "printer-state-message"};
  ipp_t* response;
  if (!ask(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES), wanted, 2, response)) return false;
  f.state = ippGetInteger(ippFindAttribute(response, "printer-state", IPP_TAG_ENUM), 0);
  f.attempted = false;
  std::snprintf(f.message, sizeof f.message, "%s", text_of(response, "printer-state-message"));
  ippDelete(response);
  return true;
}

bool ask_job(facts& f) {
  static const char* const wanted[] = {"job-state", "job-state-message", "job-printer-state-message",
                                       "time-at-processing"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ipp_t* response;
  if (!ask(request, wanted, 4, response)) return false;
  f.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
  f.attempted = ippFindAttribute(response, "time-at-processing", IPP_TAG_INTEGER) != nullptr;
  const char* printer_said = text_of(response, "job-printer-state-message");
  std::snprintf(f.message, sizeof f.message, "%s",
                *printer_said ? printer_said : text_of(response, "job-state-message"));
  ippDelete(response);
  return true;
}

// Whether the server answers at all, asked on this connection: one that
// never does is given up here, where libcups has no other connection to
// fall back to (cupsGetNamedDest would try one without these waits).
bool server_answers() {
  static const char* const wanted[] = {"printer-name"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
  quiet_start();
  ipp_t* response = cupsDoRequest(http, request, "/");
  ippDelete(response);
  if (response != nullptr) return true;
  if (operator_quit) fail(print_fault::given_up);
  else fail(print_fault::server_unreachable, cupsLastErrorString());
  return false;
}

bool find_destination(const char* name, const char* instance) {
  if (!server_answers()) return false;
  quiet_start();
  dest = cupsGetNamedDest(http, name, instance);
  if (dest == nullptr) {
    bool missing = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    if (operator_quit) fail(print_fault::given_up);
    else if (missing) fail(name ? print_fault::no_such_printer : print_fault::no_default, cupsLastErrorString());
    else fail(print_fault::server_unreachable, cupsLastErrorString());
    return false;
  }
  const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  std::snprintf(printer_uri, sizeof printer_uri, "%s", uri ? uri : "");
  char scheme[32], user[256], host[256];
  int port = 0;
  if (!uri || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                              sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    std::snprintf(resource, sizeof resource, "/printers/%s", dest->name);
  if (!uri) httpAssembleURIf(HTTP_URI_CODING_ALL, printer_uri, sizeof printer_uri, "ipp", nullptr, "localhost",
                             ippPort(), "/printers/%s", dest->name);
  return true;
}

// The UTF-8 form of one code page 866 byte, into out (3 bytes at most); its
// length. Control characters stay as they are: a line end stays a line end.
int utf8_of(unsigned char byte, char* out) {
  return cp866::encode_utf8(byte < 0x80 ? char32_t{byte} : cp866::glyph[byte], out);
}

bool send_text(const char* text, std::size_t size) {
  quiet_start();
  if (cupsStartDestDocument(http, dest, info, job_id, job_title, CUPS_FORMAT_TEXT, 0, nullptr, 1) !=
      HTTP_STATUS_CONTINUE)
    return false;
  char chunk[4096];
  std::size_t used = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (used > 0 && (i == size || used + 3 > sizeof chunk)) {
      quiet_start();
      if (cupsWriteRequestData(http, chunk, used) != HTTP_STATUS_CONTINUE) return false;
      used = 0;
    }
    if (i < size) used += static_cast<std::size_t>(utf8_of(static_cast<unsigned char>(text[i]), chunk + used));
  }
  quiet_start();
  return cupsFinishDestDocument(http, dest, info) <= IPP_STATUS_OK_CONFLICTING;
}

void give_up_job(print_fault fault, const char* detail) {
  cancel_job();
  fail(fault, detail);
}

void follow_job() {
  for (int waited = 0;; waited += poll_ms) {
    facts job{};
    if (!ask_job(job)) {
      if (operator_quit) give_up_job(print_fault::given_up, nullptr);
      else fail(print_fault::contact_lost, cupsLastErrorString());
      return;
    }
    switch (job.state) {
      case IPP_JSTATE_COMPLETED: return;
      case IPP_JSTATE_CANCELED: fail(print_fault::job_cancelled, job.message); return;
      case IPP_JSTATE_ABORTED: fail(print_fault::job_aborted, job.message); return;
      case IPP_JSTATE_STOPPED: give_up_job(print_fault::job_stopped, job.message); return;
      case IPP_JSTATE_PENDING:
      case IPP_JSTATE_HELD: {
        // Back in the queue after it was tried: the printer failed it.
        if (job.attempted) return give_up_job(print_fault::job_failed, job.message);
        facts printer{};
        if (ask_printer(printer) && printer.state == IPP_PSTATE_STOPPED)
          return give_up_job(print_fault::printer_stopped, printer.message);
        break;
      }
      default: break;
    }
    if (waited >= patience_ms) {
      outcome.result = print_result::queued;
      outcome.job_state = job.state;
      set_detail(job.message);
      return;
    }
    if (operator_gives_up(poll_ms)) return give_up_job(print_fault::given_up, nullptr);
  }
}

}  // namespace

void print_with_cups(const char* name, const char* instance, const char* text, std::size_t size) {
  operator_quit = false;
  cupsSetServer(nullptr);  // CUPS_SERVER and client.conf read again
  cupsSetPasswordCB2(no_password, nullptr);
  if (!connect_to_server()) return;
  if (!find_destination(name, instance)) return finish();
  facts printer{};
  if (ask_printer(printer) && printer.state == IPP_PSTATE_STOPPED) {
    fail(print_fault::printer_stopped, printer.message);
    return finish();
  }
  quiet_start();
  info = cupsCopyDestInfo(http, dest);
  quiet_start();
  ipp_status_t created =
      info ? cupsCreateDestJob(http, dest, info, &job_id, job_title, 0, nullptr) : cupsLastError();
  if (job_id <= 0 || created > IPP_STATUS_OK_CONFLICTING) {
    if (operator_quit) fail(print_fault::given_up);
    else fail(print_fault::job_refused, cupsLastErrorString());
    job_id = 0;
    return finish();
  }
  job_numbered(job_id);
  if (!send_text(text, size)) {
    char why[256];
    std::snprintf(why, sizeof why, "%s", cupsLastErrorString());
    bool quit = operator_quit;
    give_up_job(quit ? print_fault::given_up : print_fault::not_sent, quit ? nullptr : why);
    return finish();
  }
  follow_job();
  finish();
}

}  // namespace pc::printing
