// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bodies of the API's requests, read and checked before anything acts
// on them: a body that is not exactly what a request needs is refused whole.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace domectl::web {

// A request that cannot be acted on: 400, and the message for the client.
class BadInput : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct MoveInput {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    std::int32_t zoom = 0;

    bool operator==(const MoveInput&) const = default;
};

struct ExecuteInput {
    std::int32_t command = 0;
    std::int32_t value = 0;
};

struct EventInput {
    std::string id;
    bool press = true;  // "press", or "release"
};

// Each throws BadInput naming the field and what is wrong with it. Every
// field is required, none other is taken, and numbers are integers that fit
// 32 bits.
MoveInput read_move(std::string_view body);
ExecuteInput read_execute(std::string_view body);
EventInput read_event(std::string_view body);
// A take-over: an empty object.
void read_take(std::string_view body);

}  // namespace domectl::web
