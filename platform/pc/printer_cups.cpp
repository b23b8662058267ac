// A report as a CUPS job: sent in UTF-8 through the destination API, then
// followed until the server says what became of it.
//
// libcups is loaded when a report first goes to CUPS, not at start: what it
// brings with it (TLS, Kerberos, DNS-SD and more) would otherwise be mapped
// and relocated in every run before the first screen, for a printer used
// once a day if at all. A library that cannot be loaded is a printer error.
//
// Every exchange with the server runs on a thread of the job's own, under a
// deadline kept here. The program's thread meanwhile hears Esc and the
// signals; past the deadline, or when Esc gives up, it shuts the connection
// down under libcups, which then returns at once, whatever the server sends
// or does not send (libcups's own timeout only counts silence, and a server
// that trickles never falls silent).
#include <cups/cups.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cp866.h"
#include "printer_job.h"

namespace pc::printing {

const char* cups_library = "libcups.so.2";
int exchange_limit_ms = 30000;

namespace {

// The calls of libcups the job makes, looked up when it is loaded.
#define VOKAR_CUPS_CALLS(X)                                                                                  \
  X(cupsCancelDestJob) X(cupsCopyDestInfo) X(cupsCreateDestJob) X(cupsDoRequest) X(cupsEncryption)            \
  X(cupsFinishDestDocument) X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsGetNamedDest) X(cupsGetOption)         \
  X(cupsLastError) X(cupsLastErrorString) X(cupsServer) X(cupsSetPasswordCB2) X(cupsSetServer)                \
  X(cupsStartDestDocument) X(cupsUser) X(cupsWriteRequestData) X(httpAssembleURIf) X(httpClose)               \
  X(httpConnect2) X(httpGetFd) X(httpSeparateURI) X(httpSetTimeout) X(ippAddInteger) X(ippAddString)          \
  X(ippAddStrings) X(ippDelete) X(ippFindAttribute) X(ippGetInteger) X(ippGetString) X(ippNewRequest)         \
  X(ippPort)

namespace lib {
#define VOKAR_CUPS_POINTER(name) decltype(&::name) name = nullptr;
VOKAR_CUPS_CALLS(VOKAR_CUPS_POINTER)
#undef VOKAR_CUPS_POINTER
}  // namespace lib

// Loads libcups (again, should the name have changed); false with the
// loader's words in why.
bool library_loaded(char* why, std::size_t size) {
  static void* handle = nullptr;
  static const char* loaded_name = nullptr;
  if (handle != nullptr && loaded_name == cups_library) return true;
  void* h = ::dlopen(cups_library, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = ::dlerror();
    std::snprintf(why, size, "%s", e ? e : cups_library);
    return false;
  }
#define VOKAR_CUPS_LOOK_UP(name)                                                    \
  lib::name = reinterpret_cast<decltype(lib::name)>(::dlsym(h, #name));             \
  if (lib::name == nullptr) {                                                       \
    std::snprintf(why, size, "%s: %s", cups_library, #name);                        \
    ::dlclose(h);                                                                   \
    handle = nullptr;                                                               \
    return false;                                                                   \
  }
  VOKAR_CUPS_CALLS(VOKAR_CUPS_LOOK_UP)
#undef VOKAR_CUPS_LOOK_UP
  handle = h;
  loaded_name = cups_library;
  return true;
}

constexpr const char* job_title = "vokar: результаты";
constexpr int poll_ms = 250;
constexpr int patience_ms = 30000;  // not printed by then: left in the queue
constexpr int cancel_limit_ms = 2000;
constexpr int connect_limit_ms = 30000;
constexpr int attempt_ms = 250;
constexpr int tick_ms = 10;  // how often the program's thread looks at the keys and signals meanwhile

// ---- The exchanges, on the job's thread --------------------------------------

pthread_t worker;
bool worker_started = false;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed;
void (*posted)() = nullptr;  // the exchange to run, under lock
bool exchange_finished = true;
bool worker_quits = false;
std::atomic<bool> cut{false};  // the connection was shut down under libcups

http_t* http = nullptr;  // replaced only on the job's thread, under lock
cups_dest_t* dest = nullptr;
cups_dinfo_t* info = nullptr;
int job_id = 0;
char printer_uri[1024];
char resource[1024];

// libcups keeps its last error for each thread: copied after each exchange.
ipp_status_t last_status;
char last_text[256];

bool cancelling = false;
bool operator_quit = false;  // Esc came during an exchange
bool timed_out = false;      // an exchange ran past its deadline

// libcups's timeout callback, after each tenth of a second without a byte:
// 1 to go on waiting (the deadline is kept by the program's thread).
int on_silence(http_t*, void*) { return cut ? 0 : 1; }

// A server that asks for a password gets none: libcups would otherwise ask
// for it on the terminal, through the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

void* work(void*) {
  lib::cupsSetServer(nullptr);  // CUPS_SERVER and client.conf read again
  lib::cupsSetPasswordCB2(no_password, nullptr);
  pthread_mutex_lock(&lock);
  for (;;) {
    while (posted == nullptr && !worker_quits) pthread_cond_wait(&changed, &lock);
    if (posted == nullptr) break;
    void (*exchange)() = posted;
    pthread_mutex_unlock(&lock);
    exchange();
    last_status = lib::cupsLastError();
    const char* text = lib::cupsLastErrorString();
    std::snprintf(last_text, sizeof last_text, "%s", text ? text : "");
    pthread_mutex_lock(&lock);
    posted = nullptr;
    exchange_finished = true;
    pthread_cond_broadcast(&changed);
  }
  pthread_mutex_unlock(&lock);
  return nullptr;
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Whether the exchange under way has finished, waiting for it at most ms.
bool finished_within(int ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += ms * 1000000L;
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  pthread_mutex_lock(&lock);
  while (!exchange_finished && pthread_cond_timedwait(&changed, &lock, &until) == 0) {
  }
  bool done = exchange_finished;
  pthread_mutex_unlock(&lock);
  return done;
}

// Whatever libcups is reading or writing ends at once. Done again while the
// exchange lasts: libcups may connect anew after a connection it lost.
void cut_connection() {
  cut = true;
  pthread_mutex_lock(&lock);
  if (http != nullptr) ::shutdown(lib::httpGetFd(http), SHUT_RDWR);
  pthread_mutex_unlock(&lock);
}

// Runs the exchange on the job's thread; meanwhile Esc (unless the job is
// being cancelled) and the deadline cut the connection, and the signals are
// acted on. False when it was cut.
bool exchange(void (*run)(), int limit_ms = exchange_limit_ms) {
  cut = false;
  timed_out = false;
  pthread_mutex_lock(&lock);
  posted = run;
  exchange_finished = false;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  long deadline = now_ms() + limit_ms;
  while (!finished_within(tick_ms)) {
    if (cut) {
      cut_connection();
    } else if (operator_gives_up(0) && !cancelling) {
      operator_quit = true;
      cut_connection();
    } else if (now_ms() >= deadline) {
      timed_out = true;
      cut_connection();
    }
  }
  if (timed_out) std::snprintf(last_text, sizeof last_text, "%s", std::strerror(ETIMEDOUT));
  return !cut;
}

bool start_worker() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&changed, &attr);
  pthread_condattr_destroy(&attr);
  worker_quits = false;
  exchange_finished = true;
  posted = nullptr;
  // The signals stay with the program's thread, which acts on them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int rc = pthread_create(&worker, nullptr, work, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) {
    pthread_cond_destroy(&changed);
    fail(print_fault::server_unreachable, std::strerror(rc));
    return false;
  }
  worker_started = true;
  return true;
}

void stop_worker() {
  if (!worker_started) return;
  pthread_mutex_lock(&lock);
  worker_quits = true;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  pthread_join(worker, nullptr);
  pthread_cond_destroy(&changed);
  worker_started = false;
}

// ---- The job ------------------------------------------------------------------

int connect_ms = attempt_ms;

void open_connection() {
  http_t* h = lib::httpConnect2(lib::cupsServer(), lib::ippPort(), nullptr, AF_UNSPEC, lib::cupsEncryption(), 1,
                                connect_ms, nullptr);
  if (h) lib::httpSetTimeout(h, 0.1, on_silence, nullptr);
  pthread_mutex_lock(&lock);
  http = h;
  pthread_mutex_unlock(&lock);
}

void close_connection() {
  pthread_mutex_lock(&lock);
  http_t* h = http;
  http = nullptr;
  pthread_mutex_unlock(&lock);
  if (h) lib::httpClose(h);
}

int connect_errno;

// Attempts of a quarter of a second, so that the operator is heard between
// them; an attempt that fails sooner is an answer.
bool connect_to_server() {
  for (long started = now_ms();;) {
    long tried = now_ms();
    connect_ms = attempt_ms;
    bool whole = exchange([] {
      open_connection();
      connect_errno = errno;
    });
    if (operator_quit || !whole) {
      fail(operator_quit ? print_fault::given_up : print_fault::server_unreachable, last_text);
      return false;
    }
    if (http) return true;
    bool attempt_timed_out = now_ms() - tried >= 200;
    if (!attempt_timed_out || now_ms() - started >= connect_limit_ms) {
      fail(print_fault::server_unreachable, last_text[0] ? last_text : std::strerror(connect_errno));
      return false;
    }
  }
}

void finish() {
  if (info || dest || http)
    exchange([] {
      if (info) lib::cupsFreeDestInfo(info);
      if (dest) lib::cupsFreeDests(1, dest);
      close_connection();
    });
  info = nullptr;
  dest = nullptr;
  job_id = 0;
}

bool cancel_done;

// A job that is not to print after all. The connection may be in the middle
// of a request given up, so a new one is made. Whether the server confirmed
// it goes into the outcome.
void cancel_job() {
  if (job_id <= 0) return;
  cancelling = true;
  connect_ms = 1000;
  cancel_done = false;
  exchange(
      [] {
        close_connection();
        open_connection();
        cancel_done = http && lib::cupsCancelDestJob(http, dest, job_id) <= IPP_STATUS_OK_CONFLICTING;
      },
      cancel_limit_ms);
  cancelling = false;
  outcome.cancel = cancel_done ? 1 : -1;
}

const char* text_of(ipp_t* response, const char* name) {
  const char* s = lib::ippGetString(lib::ippFindAttribute(response, name, IPP_TAG_ZERO), 0, nullptr);
  return s ? s : "";
}

struct facts {
  int state;
  bool attempted;  // the job has been tried once already
  char message[256];
};

ipp_t* request;
ipp_t* response;
const char* request_resource;

// The request sent and its answer read, on the job's thread: the response,
// nullptr when there was none or it was cut.
ipp_t* answer_to(ipp_t* r, const char* at) {
  request = r;
  request_resource = at;
  response = nullptr;
  bool whole = exchange([] { response = lib::cupsDoRequest(http, request, request_resource); });
  if (!whole && response) {
    lib::ippDelete(response);
    response = nullptr;
  }
  return response;
}

bool ask(ipp_t* r, const char* const* wanted, int count, ipp_t*& got) {
  lib::ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
  lib::ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib::cupsUser());
  lib::ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, wanted);
  got = answer_to(r, resource);
  if (got && last_status <= IPP_STATUS_OK_CONFLICTING) return true;
  lib::ippDelete(got);
  got = nullptr;
  return false;
}

bool ask_printer(facts& f) {
  static const char* const wanted[] = {"printer-state", "printer-state-message"};
  ipp_t* got;
  if (!ask(lib::ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES), wanted, 2, got)) return false;
  f.state = lib::ippGetInteger(lib::ippFindAttribute(got, "printer-state", IPP_TAG_ENUM), 0);
  f.attempted = false;
  std::snprintf(f.message, sizeof f.message, "%s", text_of(got, "printer-state-message"));
  lib::ippDelete(got);
  return true;
}

bool ask_job(facts& f) {
  static const char* const wanted[] = {"job-state", "job-state-message", "job-printer-state-message",
                                       "time-at-processing"};
  ipp_t* r = lib::ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  lib::ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ipp_t* got;
  if (!ask(r, wanted, 4, got)) return false;
  f.state = lib::ippGetInteger(lib::ippFindAttribute(got, "job-state", IPP_TAG_ENUM), 0);
  f.attempted = lib::ippFindAttribute(got, "time-at-processing", IPP_TAG_INTEGER) != nullptr;
  const char* printer_said = text_of(got, "job-printer-state-message");
  std::snprintf(f.message, sizeof f.message, "%s", *printer_said ? printer_said : text_of(got, "job-state-message"));
  lib::ippDelete(got);
  return true;
}

// A failure of an exchange: given up by Esc, or the server's or system's
// words (a deadline passed: "Connection timed out").
void fail_exchange(print_fault fault) {
  if (operator_quit) fail(print_fault::given_up);
  else fail(fault, last_text);
}

// Whether the server answers at all, asked on this connection: one that
// never does is given up here, where libcups has no other connection to
// fall back to (cupsGetNamedDest would try one without these waits).
bool server_answers() {
  static const char* const wanted[] = {"printer-name"};
  ipp_t* r = lib::ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  lib::ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
  ipp_t* got = answer_to(r, "/");
  lib::ippDelete(got);
  if (got != nullptr) return true;
  fail_exchange(print_fault::server_unreachable);
  return false;
}

const char* wanted_name;
const char* wanted_instance;

bool find_destination(const char* name, const char* instance) {
  if (!server_answers()) return false;
  wanted_name = name;
  wanted_instance = instance;
  bool whole = exchange([] { dest = lib::cupsGetNamedDest(http, wanted_name, wanted_instance); });
  if (dest == nullptr || !whole) {
    bool missing = whole && last_status == IPP_STATUS_ERROR_NOT_FOUND;
    if (missing) fail(name ? print_fault::no_such_printer : print_fault::no_default, last_text);
    else fail_exchange(print_fault::server_unreachable);
    return false;
  }
  const char* uri = lib::cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  std::snprintf(printer_uri, sizeof printer_uri, "%s", uri ? uri : "");
  char scheme[32], user[256], host[256];
  int port = 0;
  if (!uri || lib::httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                                   sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    std::snprintf(resource, sizeof resource, "/printers/%s", dest->name);
  if (!uri)
    lib::httpAssembleURIf(HTTP_URI_CODING_ALL, printer_uri, sizeof printer_uri, "ipp", nullptr, "localhost",
                          lib::ippPort(), "/printers/%s", dest->name);
  return true;
}

// The UTF-8 form of one code page 866 byte, into out (3 bytes at most); its
// length. Control characters stay as they are: a line end stays a line end.
int utf8_of(unsigned char byte, char* out) {
  return cp866::encode_utf8(byte < 0x80 ? char32_t{byte} : cp866::glyph[byte], out);
}

char chunk[4096];
std::size_t chunk_used;
bool chunk_taken;

bool send_text(const char* text, std::size_t size) {
  chunk_taken = false;
  if (!exchange([] {
        chunk_taken = lib::cupsStartDestDocument(http, dest, info, job_id, job_title, CUPS_FORMAT_TEXT, 0, nullptr,
                                                 1) == HTTP_STATUS_CONTINUE;
      }) ||
      !chunk_taken)
    return false;
  chunk_used = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (chunk_used > 0 && (i == size || chunk_used + 3 > sizeof chunk)) {
      if (!exchange([] { chunk_taken = lib::cupsWriteRequestData(http, chunk, chunk_used) == HTTP_STATUS_CONTINUE; }) ||
          !chunk_taken)
        return false;
      chunk_used = 0;
    }
    if (i < size) chunk_used += static_cast<std::size_t>(utf8_of(static_cast<unsigned char>(text[i]), chunk + chunk_used));
  }
  return exchange([] { chunk_taken = lib::cupsFinishDestDocument(http, dest, info) <= IPP_STATUS_OK_CONFLICTING; }) &&
         chunk_taken;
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
      else fail(print_fault::contact_lost, last_text);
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
        bool answered = ask_printer(printer);
        if (answered && printer.state == IPP_PSTATE_STOPPED)
          return give_up_job(print_fault::printer_stopped, printer.message);
        if (operator_quit) return give_up_job(print_fault::given_up, nullptr);
        if (!answered && cut) return fail(print_fault::contact_lost, last_text);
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

ipp_status_t created;

void print_job(const char* name, const char* instance, const char* text, std::size_t size) {
  if (!connect_to_server()) return;
  if (!find_destination(name, instance)) return;
  facts printer{};
  bool answered = ask_printer(printer);
  if (answered && printer.state == IPP_PSTATE_STOPPED) return fail(print_fault::printer_stopped, printer.message);
  if (!answered && cut) return fail_exchange(print_fault::server_unreachable);
  bool whole = exchange([] {
    info = lib::cupsCopyDestInfo(http, dest);
    created = info ? lib::cupsCreateDestJob(http, dest, info, &job_id, job_title, 0, nullptr) : lib::cupsLastError();
  });
  if (!whole || job_id <= 0 || created > IPP_STATUS_OK_CONFLICTING) {
    bool numbered = job_id > 0;
    if (numbered) cancel_job();  // numbered as the answer was cut
    job_id = 0;
    if (operator_quit) fail(print_fault::given_up);
    else if (!whole) fail(print_fault::server_unreachable, last_text);
    else fail(print_fault::job_refused, last_text);
    return;
  }
  job_numbered(job_id);
  if (!send_text(text, size)) {
    char why[256];
    std::snprintf(why, sizeof why, "%s", last_text);
    bool quit = operator_quit;
    give_up_job(quit ? print_fault::given_up : print_fault::not_sent, quit ? nullptr : why);
    return;
  }
  follow_job();
}

}  // namespace

void print_with_cups(const char* name, const char* instance, const char* text, std::size_t size) {
  operator_quit = false;
  timed_out = false;
  char why[256];
  if (!library_loaded(why, sizeof why)) return fail(print_fault::server_unreachable, why);
  if (!start_worker()) return;
  print_job(name, instance, text, size);
  finish();
  stop_worker();
}

}  // namespace pc::printing
