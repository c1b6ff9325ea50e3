// Outside oracle for the CNPJ check digits: prints numeric CNPJ numbers whose check digits are
// computed by an independent implementation of the published rule (@fnando/cnpj), each followed
// by 1 or 0 as that implementation accepts it. Usage: node cnpj_oracle.js COUNT SEED
'use strict';
const cnpj = require('@fnando/cnpj/commonjs/index.js');

const count = Number.parseInt(process.argv[2] || '300', 10);
let state = Number.parseInt(process.argv[3] || '1', 10) >>> 0;

// mulberry32: a small seeded generator, so that a failing case can be run again.
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const digit = () => Math.floor(random() * 10);

const lines = [];
for (let i = 0; i < count; i += 1) {
  const numbers = Array.from({ length: 12 }, digit);
  numbers.push(cnpj.verifierDigit(numbers));
  numbers.push(cnpj.verifierDigit(numbers));
  const good = numbers.join('');
  lines.push(`${good} ${cnpj.isValid(good) ? 1 : 0}`);
  // The same base with one of its check digits changed.
  const bad = numbers.slice();
  const at = 12 + Math.floor(random() * 2);
  bad[at] = (bad[at] + 1 + Math.floor(random() * 9)) % 10;
  const wrong = bad.join('');
  lines.push(`${wrong} ${cnpj.isValid(wrong) ? 1 : 0}`);
}
process.stdout.write(`${lines.join('\n')}\n`);
