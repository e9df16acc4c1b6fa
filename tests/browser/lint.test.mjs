// Mozilla's linter of add-ons on the extension folder: no error, and no warning but the one
// that a single folder for Chromium and Firefox must give (Firefox runs background.scripts and
// ignores Chromium's background.service_worker beside it).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';

import * as z from './common.mjs';

test('web-ext lint: no errors, and only the warning of the shared background', () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const output = execFileSync(path.join(here, 'node_modules', '.bin', 'web-ext'),
                              ['lint', '--source-dir', path.join(z.source, 'browser'),
                               '--output', 'json', '--no-config-discovery'],
                              {encoding: 'utf8'});
  const report = JSON.parse(output);
  const codes = (kind) => report[kind].map((m) => `${m.code} (${m.file}): ${m.message}`);
  assert.deepEqual(codes('errors'), []);
  assert.deepEqual(report.warnings.map((m) => m.code), ['BACKGROUND_SERVICE_WORKER_IGNORED'],
                   codes('warnings').join('\n'));
  assert.deepEqual(codes('notices'), []);
});
