#pragma once
// Standard handles from a scenario: the console, or redirected bytes in and out.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/standard_handles.h"

namespace varno::sim {

class ScriptedHandles final : public StandardHandles {
 public:
  // No input text: standard input is the console.
  ScriptedHandles(std::optional<std::string> input, bool outputRedirected)
      : input_(std::move(input)), outputRedirected_(outputRedirected) {}

  Kind inputKind() const override { return input_ ? Kind::file : Kind::console; }
  Kind outputKind() const override { return outputRedirected_ ? Kind::file : Kind::console; }
  std::optional<std::uint8_t> readInput() override;
  void writeOutput(std::span<const std::uint8_t> bytes) override;

  const std::string& output() const { return output_; }

 private:
  std::optional<std::string> input_;
  std::size_t inputPosition_ = 0;
  bool outputRedirected_;
  std::string output_;
};

}  // namespace varno::sim
