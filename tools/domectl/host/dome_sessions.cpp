// SPDX-License-Identifier: Apache-2.0
#include "host/dome_sessions.hpp"

#include <exception>
#include <utility>

namespace domectl {

DomeSessions::DomeSessions(const DriverLibrary& driver, FrameSink& sink, DomeAddress first_address,
                           std::optional<std::string> first_parameters)
    : driver_(driver),
      sink_(sink),
      first_address_(first_address),
      first_parameters_(std::move(first_parameters)) {}

DriverSession& DomeSessions::dome(DomeAddress address) {
    std::unique_ptr<DriverSession>& session = sessions_[address];
    if (!session) {
        const std::string parameters = address == first_address_ ? first_parameters_.value_or("")
                                                                 : address_parameters(address);
        const bool defaults = address == first_address_ && !first_parameters_;
        session = std::make_unique<DriverSession>(driver_, defaults ? nullptr : parameters.c_str(),
                                                  sink_);
    }
    return *session;
}

void DomeSessions::stop_all() {
    std::exception_ptr first_failure;
    for (auto& [address, session] : sessions_) {
        if (!session) {
            continue;
        }
        for (const Request& stop : session->stops()) {
            try {
                session->apply(stop);
            } catch (...) {
                if (!first_failure) {
                    first_failure = std::current_exception();
                }
            }
        }
    }
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
}

}  // namespace domectl
