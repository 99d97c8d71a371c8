// Reads YAML texts as the agent server reads its profile, with js-yaml's load (its default
// schema: merge keys resolved, no key twice, one document). Standard input: a JSON array of
// texts. Standard output: a JSON array, for each text {"value": ...} (the document as JSON) or
// {"error": "..."} when js-yaml refuses it.
'use strict';
const yaml = require('js-yaml');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const read = JSON.parse(input).map((text) => {
    try {
      const value = yaml.load(text);
      return { value: value === undefined ? null : value };
    } catch (error) {
      return { error: String(error.message).split('\n')[0] };
    }
  });
  process.stdout.write(JSON.stringify(read));
});
