// Reads an Anki package with the npm package anki-reader (zip.js and sql.js underneath, none
// of Pelorin's code) and prints what it found as JSON: the collection's version, its decks, its
// note types, every card of every deck with its note's fields as the reader maps them to the
// note type, the notes' GUIDs and tags, and the media files with their sizes.
// Usage: node read.mjs READER_DIR PACKAGE, where READER_DIR holds node_modules/anki-reader.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [readerDir, path] = process.argv.slice(2);
const { readAnkiPackage } = await import(
  pathToFileURL(join(readerDir, 'node_modules/anki-reader/lib/src/index.js')).href);
const { collection, media } = await readAnkiPackage(new Blob([readFileSync(path)]));

const decks = Object.values(collection.getDecks()).map((deck) => ({
  id: String(deck.getId()),
  name: deck.getName(),
  cards: Object.values(deck.getCards()).map((card) => ({
    id: String(card.getId()),
    noteId: String(card.getNoteId()),
    ord: card.getRawCard().ord,
    fields: card.getFields(),
    questions: card.getQuestions().map((q) => q.getQuestionString()),
  })),
}));

const models = Object.values(collection.getModels()).map((model) => ({
  id: String(model.getId()),
  name: model.getName(),
  fields: model.getFields().map((f) => f.name),
  templates: model.getTemplates().map((t) => t.name),
}));

const rows = collection.getRawCollection().exec('SELECT id, guid, tags FROM notes ORDER BY id');
const notes = rows.length === 0 ? [] : rows[0].values.map(([id, guid, tags]) => ({ id: String(id), guid, tags }));

const files = {};
for (const [name, blob] of Object.entries(media)) files[name] = blob.size;

console.log(JSON.stringify({ version: collection.getVersion(), decks, models, notes, media: files }));
