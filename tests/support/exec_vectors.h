// The argument vector and environment that execve takes, made before fork so that
// the child between fork and exec makes system calls only. The environment is this
// process's own with the given variables set over it.
//
// Header only, like throwaway_home.h, for the test programs that start such children.
#pragma once

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace kobal::test {

class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) variables[name] = value;
    for (const auto& [name, value] : variables) envStrings_.push_back(name + "=" + value);
    argStrings_.push_back(program);
    argStrings_.insert(argStrings_.end(), arguments.begin(), arguments.end());
    for (auto& text : envStrings_) envp_.push_back(text.data());
    envp_.push_back(nullptr);
    for (auto& text : argStrings_) argv_.push_back(text.data());
    argv_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> envStrings_;
  std::vector<std::string> argStrings_;
  std::vector<char*> envp_;
  std::vector<char*> argv_;
};

}  // namespace kobal::test
