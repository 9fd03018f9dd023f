// SPDX-License-Identifier: Apache-2.0
// A second client nobody here wrote, the npm node-onvif package: connects
// to XADDR as USER with PASSWORD, moves the first profile's dome west at
// half speed for a second (node-onvif's Timeout) and prints one JSON line:
// {"error": ..., "model": ..., "profile": ..., "stream": ...}.
//   node node_onvif_client.js FOLDER XADDR USER PASSWORD
'use strict';
const path = require('path');
const onvif = require(path.resolve(process.argv[2], 'node_modules', 'node-onvif'));

const [xaddr, user, pass] = process.argv.slice(3);
const device = new onvif.OnvifDevice({xaddr, user, pass});
let answer = {error: null};
device.init().then((information) => {
  const profile = device.getCurrentProfile();
  answer = {error: null, model: information.Model, profile: profile.token,
            stream: profile.stream.rtsp};
  return device.ptzMove({speed: {x: -0.5, y: 0, z: 0}, timeout: 1});
}).catch((error) => {
  answer.error = String(error.message || error);
}).then(() => {
  process.stdout.write(JSON.stringify(answer) + '\n');
  process.exit(0);
});
