// A server started for the browser tests ends with the node process that
// started it, and its working directory goes too, even after a SIGKILL.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');

// Neither running nor waiting to be reaped: a zombie has ended too.
function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(') ') + 2, stat.lastIndexOf(') ') + 3) === 'Z';
  } catch {
    return true;
  }
}

test('a killed test process takes its server and directory along', { timeout: 30_000 }, async () => {
  const program = spawn(
    process.execPath,
    ['-e', "require('./helpers').startServer().then((s) => { console.log(s.pid, s.dir); setInterval(() => {}, 1000); })"],
    { cwd: __dirname, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const line = await new Promise((resolve, reject) => {
    let out = '';
    program.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(out.trim());
    });
    program.once('exit', () => reject(new Error(`the server did not start: ${out}`)));
  });
  const [pid, dir] = line.split(' ');
  program.kill('SIGKILL');
  const deadline = Date.now() + 10_000;
  while ((!ended(pid) || fs.existsSync(dir)) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(ended(pid), `server ${pid} still runs`);
  assert.ok(!fs.existsSync(dir), `${dir} is still there`);
});
