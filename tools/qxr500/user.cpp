/*
 * Turns responses from a file or from a person into Answers for prompts. parseAnswers reads an
 * answers file into a list, misfitNotes reports an answer that does not fit its prompt, and
 * TerminalUser asks at the terminal, reading trimmed lines from its input. On every terminal
 * prompt, end of input or c, C or cancel gives Cancel, and select and enter repeat their prompt
 * until a line is valid.
 */
#include "qxr500/user.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace qxr::tool {

// ---- the answers file ----

std::vector<Answer> parseAnswers(const Json& document) {
  // Only the exact strings ok and cancel, and objects with the single key choice (an integer) or
  // value (any number), are answers; the element number in the error counts from 0.
  if (!document.is_array()) throw std::invalid_argument("expected a JSON array of answers");
  std::vector<Answer> out;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const Json& e = document[i];
    if (e == "ok") {
      out.push_back({Answer::Kind::Ok, 0});
    } else if (e == "cancel") {
      out.push_back({Answer::Kind::Cancel, 0});
    } else if (e.is_object() && e.size() == 1 && e.contains("choice") && e["choice"].is_number_integer()) {
      out.push_back({Answer::Kind::Choice, static_cast<double>(e["choice"].get<std::int64_t>())});
    } else if (e.is_object() && e.size() == 1 && e.contains("value") && e["value"].is_number()) {
      out.push_back({Answer::Kind::Value, e["value"].get<double>()});
    } else {
      throw std::invalid_argument("element " + std::to_string(i) +
                                  " is not an answer (\"ok\", \"cancel\", {\"choice\": I} or {\"value\": N})");
    }
  }
  return out;
}

// The returned callback holds a reference to out, so the stream must outlive it.
host::memory::ScriptedUser::MisfitNote misfitNotes(std::ostream& out) {
  return [&out](std::size_t index, const std::string& prompt) {
    out << "qxr500: answer " << index << " does not fit the prompt \"" << prompt << "\"; taken as cancel\n";
  };
}

// ---- the person at the terminal ----

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool isCancel(const std::string& s) { return s == "c" || s == "C" || s == "cancel"; }

}  // namespace

// End of input gives nullopt, which every prompt takes as Cancel; otherwise surrounding blanks are
// stripped, so a line of spaces is an empty answer, which acknowledge takes as OK.
std::optional<std::string> TerminalUser::line() {
  std::string s;
  if (!std::getline(in_, s)) return std::nullopt;
  return trimmed(s);
}

Answer TerminalUser::acknowledge(const std::string& text) {
  out_ << text << "\n  [Enter: OK, c: cancel] " << std::flush;
  auto l = line();
  if (!l || isCancel(*l)) return {Answer::Kind::Cancel, 0};
  return {Answer::Kind::Ok, 0};
}

// Waits until the deadline in steps, polling the input for the time left. A ready line cancels
// only when it is a cancel word; any other line is read and ignored. A negative seconds value
// counts as 0.
Answer TerminalUser::delay(std::int32_t seconds, const std::string& text) {
  out_ << text << "  (" << seconds << " s; c + Enter cancels)\n" << std::flush;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {Answer::Kind::Ok, 0};
    if (inFd_ < 0) {
      std::this_thread::sleep_for(left);
      continue;
    }
#ifdef _WIN32
    // No waiting on the console here: the delay runs out.
    std::this_thread::sleep_for(left);
    const int ready = 0;
#else
    pollfd p{inFd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
#endif
    if (ready > 0) {
      auto l = line();
      if (!l) {  // input closed: nothing can cancel any more
        inFd_ = -1;
        continue;
      }
      if (isCancel(*l)) return {Answer::Kind::Cancel, 0};
    }
  }
}

// Options are shown numbered from 1, but the Choice answer holds the index from 0, e.g. typing 2
// gives 1. A line with trailing characters, out of range or not a number shows the prompt again.
Answer TerminalUser::select(const std::string& text, const std::vector<std::string>& options) {
  for (;;) {
    out_ << text << "\n";
    for (std::size_t i = 0; i < options.size(); ++i) out_ << "  " << (i + 1) << ") " << options[i] << "\n";
    out_ << "  [1-" << options.size() << ", c: cancel] " << std::flush;
    auto l = line();
    if (!l || isCancel(*l)) return {Answer::Kind::Cancel, 0};
    try {
      std::size_t used = 0;
      const long n = std::stol(*l, &used);
      if (used == l->size() && n >= 1 && static_cast<std::size_t>(n) <= options.size())
        return {Answer::Kind::Choice, static_cast<double>(n - 1)};
    } catch (const std::exception&) {
    }
  }
}

// A value is taken only when the whole line parses and is finite, and for integer prompts also
// whole and within int32, e.g. 3.5 or 3000000000 repeats the prompt. current is only shown: an
// empty line does not parse and so repeats the prompt.
Answer TerminalUser::enter(const std::string& text, const std::string& current, bool integer) {
  for (;;) {
    out_ << text;
    if (!current.empty()) out_ << " [" << current << "]";
    out_ << "\n  [" << (integer ? "whole number" : "number") << ", c: cancel] " << std::flush;
    auto l = line();
    if (!l || isCancel(*l)) return {Answer::Kind::Cancel, 0};
    try {
      std::size_t used = 0;
      const double v = std::stod(*l, &used);
      if (used == l->size() && std::isfinite(v) && (!integer || (v == std::trunc(v) && v >= INT32_MIN && v <= INT32_MAX)))
        return {Answer::Kind::Value, v};
    } catch (const std::exception&) {
    }
  }
}

void TerminalUser::show(const std::string& text) { out_ << text << "\n" << std::flush; }

}  // namespace qxr::tool
