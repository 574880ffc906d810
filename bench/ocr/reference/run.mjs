// The reference for bench_ocr: @gutenye/ocr-node reading image files with given PP-OCRv4 models.
//   node run.mjs <installed reference folder> <models folder> <runs> <intra-op threads>
//                <inter-op threads> <image>...
// Prints JSON lines: first {load_ms, rss_before_kb, rss_after_kb}, then per image
// {file, ms: [one time per run], text}. Only recognition is timed; a first image is read once
// before timing so that lazy initialisation is not charged to it.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'

function rssKb() {
  const status = readFileSync('/proc/self/status', 'utf8')
  const match = status.match(/^VmRSS:\s+(\d+)/m)
  return match ? Number(match[1]) : 0
}

// The engine joins its lines with a line feed; the reference returns one entry per line.
function joinedText(lines) {
  return lines.map((line) => line.text.trim()).filter((text) => text.length > 0).join('\n')
}

const [referenceDir, modelsDir, runsText, intraText, interText, ...files] = process.argv.slice(2)
const runs = Math.max(1, Number(runsText))
const entry = join(referenceDir, 'node_modules/@gutenye/ocr-node/build/index.js')
const { default: Ocr } = await import(pathToFileURL(entry).href)

const rssBefore = rssKb()
const loadStart = performance.now()
const ocr = await Ocr.create({
  models: {
    detectionPath: join(modelsDir, 'ch_PP-OCRv4_det_infer.onnx'),
    recognitionPath: join(modelsDir, 'ch_PP-OCRv4_rec_infer.onnx'),
    dictionaryPath: join(modelsDir, 'ppocr_keys_v1.txt'),
  },
  // The same session settings as the engine: intra-op threads fitted to the machine, no spinning.
  onnxOptions: {
    intraOpNumThreads: Number(intraText),
    interOpNumThreads: Number(interText),
    graphOptimizationLevel: 'all',
    extra: { session: { intra_op: { allow_spinning: '0' } } },
  },
})
const loadMs = performance.now() - loadStart
console.log(JSON.stringify({ load_ms: loadMs, rss_before_kb: rssBefore, rss_after_kb: rssKb() }))

if (files.length > 0) await ocr.detect(files[0])

for (const file of files) {
  const ms = []
  let text = ''
  for (let i = 0; i < runs; ++i) {
    const start = performance.now()
    let lines = []
    try {
      lines = await ocr.detect(file)
    } catch (error) {
      console.error(`${file}: ${error.message}`)
      lines = []
    }
    ms.push(performance.now() - start)
    text = joinedText(lines)
  }
  console.log(JSON.stringify({ file, ms, text }))
}
