// SPDX-License-Identifier: Apache-2.0
#include "web/steering.hpp"

#include "motion/held_demands.hpp"

namespace domectl::web {

namespace {

// Held by a take-over until the hand sets something going or lets it lapse.
constexpr unsigned TAKEN = 1U << 7;

}  // namespace

// The split is at the first space, so a token has none while a source may: "abc gamepad 1" gives
// client "abc" and source "gamepad 1". An empty header counts as none.
Hand hand_of(const std::optional<std::string>& header) {
    if (!header || header->empty()) {
        return {"", "a client of the API"};
    }
    const std::size_t space = header->find(' ');
    if (space == std::string::npos) {
        return {*header, "a client of the API"};
    }
    return {header->substr(0, space), header->substr(space + 1)};
}

// No timer ends a claim: a lapsed one is erased here, when next asked for. Exactly at the limit it
// still holds.
std::optional<Hand> Steering::holder(DomeAddress address, Clock::time_point now) {
    const auto found = claims_.find(address);
    if (found == claims_.end()) {
        return std::nullopt;
    }
    // Not renewed in time: the bench has stopped what it held.
    if (found->second.parts == 0 || now - found->second.renewed > motion::RENEWAL_LIMIT) {
        claims_.erase(found);
        return std::nullopt;
    }
    return found->second.hand;
}

// An end passes even from another hand; what then becomes of it is the caller's to decide.
std::optional<std::string> Steering::refusal(DomeAddress address, const Hand& hand, bool going,
                                             Clock::time_point now) {
    const std::optional<Hand> held = holder(address, now);
    if (!held || *held == hand || !going) {
        return std::nullopt;
    }
    std::string by = held->source;
    if (held->client != hand.client && !held->client.empty()) {
        by += " in another browser";
    }
    return "dome " + std::to_string(address) + " is steered by " + by;
}

void Steering::record(DomeAddress address, const Hand& hand, Part part, bool going,
                      Clock::time_point now) {
    const std::optional<Hand> before = holder(address, now);
    if (before && *before != hand) {
        return;  // an end from a hand that holds nothing here
    }
    // An act done once renews a hold its hand already has but starts none.
    if (part == Part::once) {
        if (before) {
            claims_[address].renewed = now;
        }
        return;
    }
    const unsigned bit = 1U << static_cast<unsigned>(part);
    Claim& claim = claims_[address];
    claim.hand = hand;
    claim.renewed = now;
    // With TAKEN alone (128), focus going gives 2; focus ending then gives 0, and the claim goes.
    // TAKEN falls with the first act on a part, start or end.
    claim.parts = going ? (claim.parts & ~TAKEN) | bit : claim.parts & ~(bit | TAKEN);
    if (claim.parts == 0) {
        claims_.erase(address);
    }
}

// Asking holder() first drops a lapsed claim, so nothing is stopped for it.
std::vector<Part> Steering::take(DomeAddress address, const Hand& hand, Clock::time_point now) {
    std::vector<Part> going;
    if (holder(address, now)) {
        for (const Part part :
             {Part::demand, Part::focus, Part::iris, Part::pan_key, Part::tilt_key}) {
            if ((claims_[address].parts & (1U << static_cast<unsigned>(part))) != 0) {
                going.push_back(part);
            }
        }
    }
    // The old claim is replaced whole, so a late end from the hand before clears nothing in
    // record().
    claims_[address] = Claim{hand, TAKEN, now};
    return going;
}

}  // namespace domectl::web
