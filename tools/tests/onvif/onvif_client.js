// SPDX-License-Identifier: Apache-2.0
// The npm onvif package's Cam, driven line by line from standard input, so
// that the test decides what to check between the calls:
//   {"op": "connect", "options": {...}}     a new Cam; answers once connected
//   {"op": "continuousMove", "args": {...}} a method of the Cam, with its callback
// Each answer is one line: {"id": ..., "error": "..." or null, "result": ...},
// with the request's id (a callback the client calls twice answers twice).
'use strict';
const path = require('path');
const readline = require('readline');
const {Cam} = require(path.resolve(process.argv[2], 'node_modules', 'onvif'));

let cam = null;

function reply(id, error, result) {
  process.stdout.write(JSON.stringify({id: id,
                                       error: error ? String(error.message || error) : null,
                                       result: result === undefined ? null : result}) + '\n');
}

const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  const request = JSON.parse(line);
  if (request.op === 'connect') {
    cam = new Cam(Object.assign({timeout: 5000}, request.options), function (error) {
      reply(request.id, error, error ? null : {
        profiles: this.profiles.map((profile) => profile.$.token),
        activeSource: this.activeSource,
        uri: Object.fromEntries(Object.entries(this.uri).map(([k, v]) => [k, v.href])),
      });
    });
    return;
  }
  const done = (error, result) => reply(request.id, error, result);
  if (request.args === undefined) {
    cam[request.op](done);
  } else {
    cam[request.op](request.args, done);
  }
});
lines.on('close', () => process.exit(0));
