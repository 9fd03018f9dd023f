// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the host reads before it creates any instance: the model list and the
// capabilities document. Constant for the library's whole lifetime.

#include <array>
#include <string_view>

namespace speed_dome {

inline constexpr std::array<const char*, 3> MODEL_LIST = {
    "Sensormatic SpeedDome Ultra", "American Dynamics SpeedDome Ultra", nullptr};

// One document for both models, with no white space between its elements.
inline constexpr char CAPABILITIES[] =
    "<caps>"
    "<presetRange>1-7</presetRange>"
    "<supports ptz='1' focus='manual' iris='manual'/>"
    "<parameter name='address'>1</parameter>"
    "<element type='button' id='OPEN_CLOSE_MENU' icon='Menu' pos='0,0' label='Open/close menu'>"
    "</element>"
    "<element type='button' id='OK' icon='OK' pos='32,32' label='OK'></element>"
    "<element type='button' id='NORTH' icon='AR1N' pos='32,0'></element>"
    "<element type='button' id='SOUTH' icon='AR1S' pos='32,64'></element>"
    "<element type='button' id='WEST' icon='AR1W' pos='0,32'></element>"
    "<element type='button' id='EAST' icon='AR1E' pos='64,32'></element>"
    "<element type='button' id='TOGGLE' icon='Stop' pos='0,64' label='Toggle' checked='0'>"
    "</element>"
    "<interface><type>RS485</type><settings>4800,8N1</settings></interface>"
    "</caps>";

static_assert(std::string_view(CAPABILITIES).size() == 737);
static_assert(MODEL_LIST.back() == nullptr, "the host reads models up to a null entry");

}  // namespace speed_dome
