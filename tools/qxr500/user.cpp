#include "qxr500/user.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <thread>

namespace qxr::tool {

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

// A number as a person types it: decimal, with an optional sign, fraction and
// exponent; nothing else on the line.
std::optional<double> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const char* first = s.data();
  const char* last = first + s.size();
  if (*first == '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && end == last) return HUGE_VAL;
  // "inf" and "nan" are no numbers a person means
  if (ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> TerminalUser::numberProblem(const std::string& entry, bool integer, double& value) {
  if (entry.empty()) return std::string("Please type a number, or c to cancel.");
  const auto n = parseNumber(entry);
  if (!n) return "\"" + entry + "\" is not a number.";
  if (!std::isfinite(*n)) return std::string("That number is out of range.");
  if (integer && *n != std::trunc(*n)) return std::string("A whole number is needed here.");
  if (integer && (*n < INT32_MIN || *n > INT32_MAX))
    return std::string("The number must lie between -2147483648 and 2147483647.");
  value = *n;
  return std::nullopt;
}

std::optional<std::string> TerminalUser::choiceProblem(const std::string& entry, std::size_t options,
                                                       std::size_t& choice) {
  const std::string range = "Please choose a number from 1 to " + std::to_string(options) + ".";
  double n = 0;
  if (entry.empty()) return range;
  if (auto problem = numberProblem(entry, true, n)) return *problem + " " + range;
  if (n < 1 || n > static_cast<double>(options)) return range;
  choice = static_cast<std::size_t>(n) - 1;
  return std::nullopt;
}

std::optional<std::string> TerminalUser::line() {
  if (!typedAhead_.empty()) {
    std::string s = std::move(typedAhead_.front());
    typedAhead_.pop_front();
    return s;
  }
  return readLine();
}

std::optional<std::string> TerminalUser::readLine() {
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
      auto l = readLine();
      if (!l) {  // input closed: nothing can cancel any more
        inFd_ = -1;
        continue;
      }
      if (isCancel(*l)) return {Answer::Kind::Cancel, 0};
      typedAhead_.push_back(std::move(*l));
    }
  }
}

Answer TerminalUser::select(const std::string& text, const std::vector<std::string>& options) {
  out_ << text << "\n";
  for (std::size_t i = 0; i < options.size(); ++i) out_ << "  " << (i + 1) << ") " << options[i] << "\n";
  for (;;) {
    out_ << "  [1-" << options.size() << ", c: cancel] " << std::flush;
    auto l = line();
    if (!l || isCancel(*l)) return {Answer::Kind::Cancel, 0};
    std::size_t choice = 0;
    if (auto problem = choiceProblem(*l, options.size(), choice)) {
      out_ << "  " << *problem << "\n";
      continue;
    }
    return {Answer::Kind::Choice, static_cast<double>(choice)};
  }
}

Answer TerminalUser::enter(const std::string& text, const std::string& current, bool integer) {
  out_ << text;
  if (!current.empty()) out_ << " [" << current << "]";
  out_ << "\n";
  for (;;) {
    out_ << "  [" << (integer ? "whole number" : "number") << ", c: cancel] " << std::flush;
    auto l = line();
    if (!l || isCancel(*l)) return {Answer::Kind::Cancel, 0};
    double v = 0;
    if (auto problem = numberProblem(*l, integer, v)) {
      out_ << "  " << *problem << "\n";
      continue;
    }
    return {Answer::Kind::Value, v};
  }
}

void TerminalUser::show(const std::string& text) { out_ << text << "\n" << std::flush; }

}  // namespace qxr::tool
