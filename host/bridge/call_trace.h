#pragma once
// Where a call's time goes, for the desktop benchmark. With FLIPLEDGER_CALL_TRACE set in the
// environment the host stamps each step of a call's way, and once the answer is out prints one
// line on the standard output with the nanoseconds from the call's arrival to each later step:
//   CALL-TRACE read checked started answered replied returned out
// The steps share one set of stamps, so the figures are those of calls made one after another,
// as the benchmark makes them. Without the variable a stamp costs one test of a flag.

namespace flipledger::bridge::call_trace {

enum class Step : unsigned {
  arrived,   // the web view hands the request over (main thread)
  read,      // its method, headers and body are read into a request record
  checked,   // form, key and permission checked; the call goes to its service
  started,   // the service's work starts (on a worker, or where the call arrived)
  answered,  // the service answers
  replied,   // the answer is made into a response
  returned,  // the response is back on the main thread
  out,       // the web view has the response
};

bool enabled();
void stamp(Step step);
// After `out`: prints the line of a call that went through every step since it arrived.
void report();

}  // namespace flipledger::bridge::call_trace
