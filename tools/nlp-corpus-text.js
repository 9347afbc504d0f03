// Prints documents [first, end) of the npm package nlp-corpus as plain text, one line per
// sentence: the training script takes 0-89, the evaluation set holds out 90-99.
// Usage: node tools/nlp-corpus-text.js <nlp-corpus module dir> <first> <end>
const [dir, first, end] = process.argv.slice(2);
const parts = [];
for (let i = Number(first); i < Number(end); i++) {
  parts.push(require(`${dir}/builds/doc-${i}.json`).join("\n"));
}
process.stdout.write(parts.join("\n") + "\n");
