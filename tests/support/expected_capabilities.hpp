// SPDX-License-Identifier: Apache-2.0
#pragma once
// The capabilities document byte for byte, as hosts parse it: one line, no
// white space between elements. The core's unit test, the host-level test
// and domectl's reader test all hold to this one copy.

namespace speed_dome::testing {

inline constexpr char EXPECTED_CAPABILITIES[] =
    "<caps><presetRange>1-7</presetRange>"
    "<supports ptz='1' focus='manual' iris='manual'/>"
    "<parameter name='address'>1</parameter>"
    "<element type='button' id='OPEN_CLOSE_MENU' icon='Menu' pos='0,0' "
    "label='Open/close menu'></element>"
    "<element type='button' id='OK' icon='OK' pos='32,32' label='OK'></element>"
    "<element type='button' id='NORTH' icon='AR1N' pos='32,0'></element>"
    "<element type='button' id='SOUTH' icon='AR1S' pos='32,64'></element>"
    "<element type='button' id='WEST' icon='AR1W' pos='0,32'></element>"
    "<element type='button' id='EAST' icon='AR1E' pos='64,32'></element>"
    "<element type='button' id='TOGGLE' icon='Stop' pos='0,64' label='Toggle' "
    "checked='0'></element>"
    "<interface><type>RS485</type><settings>4800,8N1</settings></interface>"
    "</caps>";

}  // namespace speed_dome::testing
