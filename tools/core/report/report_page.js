"use strict";
// The report page's script: the index of frames with its filters, and a frame's details, drawn only
// when the frame is opened, from the data the tool embedded. The histogram picture is drawn exactly
// as `tarnek plot histogram` draws it (tools/core/pictures/histogram_picture.cpp); the data's form is
// described in tools/core/report/frame_data.h and frame_chunks.h.
(function () {
  const started = performance.now();
  addEventListener("load", () => { document.body.dataset.loadMs = String(Math.round(performance.now())); });
  const meta = JSON.parse(document.getElementById("meta").textContent);
  // The index rows of every chunk are read as the page opens; a chunk's details (entries, DMAX, picture)
  // only when one of its frames is opened.
  const frames = [];
  const detailChunks = document.querySelectorAll("script.frame-details");
  document.querySelectorAll("script.frame-index").forEach((el, k) => {
    JSON.parse(el.textContent).forEach((f, j) => { f.k = k; f.j = j; frames.push(f); });
  });
  const inflated = new Map();
  function chunkDetails(k) {
    if (!inflated.has(k)) {
      const text = atob(detailChunks[k].textContent);
      const bytes = new Uint8Array(text.length);
      for (let n = 0; n < text.length; ++n) bytes[n] = text.charCodeAt(n);
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
      inflated.set(k, new Response(stream).text().then(JSON.parse));
    }
    return inflated.get(k);
  }
  async function withDetails(f) {
    if (!f.P) Object.assign(f, (await chunkDetails(f.k))[f.j]);
    return f;
  }
  const PAGE = 100;
  const DASH = meta.notProduced;

  // ---- The histogram picture ----
  const TARGET_COLOURS = ["#d95f02", "#7570b3", "#e7298a", "#a6761d"];
  const BAR = "#4a78b5", AMBIENT = "#1b9e77", THRESHOLD = "#d62728", TRUTH = "#555555";
  const RAW = "#7f9cc4", XTALK = "#8c564b";

  function esc(s) {
    return String(s).replace(/[&<>"]/g, c => ({"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;"}[c]));
  }
  function n1(v) { return (Math.round(v * 10) / 10).toFixed(1); }
  function fmt(v) { return Number.isInteger(v) ? String(v) : String(Math.round(v * 1000) / 1000); }
  function tickStep(span, ticks) {
    const raw = span / ticks;
    const mag = Math.pow(10, Math.floor(Math.log10(raw > 0 ? raw : 1)));
    for (const m of [1, 2, 5, 10]) { if (raw <= m * mag) return m * mag; }
    return 10 * mag;
  }
  function textWidth(text, size) { return 0.58 * size * text.length; }

  function Svg(w, h, title) {
    let body = "";
    const cls = c => c ? ` class="${c}"` : "";
    return {
      rect(x, y, rw, rh, style, c) {
        body += `<rect${cls(c)} x="${n1(x)}" y="${n1(y)}" width="${n1(Math.max(0, rw))}" height="${n1(Math.max(0, rh))}" style="${style}"/>`;
      },
      line(x1, y1, x2, y2, style, c) {
        body += `<line${cls(c)} x1="${n1(x1)}" y1="${n1(y1)}" x2="${n1(x2)}" y2="${n1(y2)}" style="${style}"/>`;
      },
      polyline(points, style, c) {
        body += `<polyline${cls(c)} points="${points.map(p => n1(p[0]) + "," + n1(p[1])).join(" ")}" style="fill:none;${style}"/>`;
      },
      text(x, y, t, style, c) {
        body += `<text${cls(c)} x="${n1(x)}" y="${n1(y)}" style="paint-order:stroke;stroke:#ffffff;stroke-width:3px;stroke-linejoin:round;${style}">${esc(t)}</text>`;
      },
      vtext(x, y, t, style, c) {
        body += `<text${cls(c)} x="${n1(x)}" y="${n1(y)}" transform="rotate(-90 ${n1(x)} ${n1(y)})" style="${style}">${esc(t)}</text>`;
      },
      str() {
        return `<svg xmlns="http://www.w3.org/2000/svg" width="${n1(w)}" height="${n1(h)}" viewBox="0 0 ${n1(w)} ${n1(h)}" font-family="sans-serif" font-size="12"><title>${esc(title)}</title><rect width="100%" height="100%" style="fill:#ffffff"/>${body}</svg>`;
      },
    };
  }

  function countAxis(p, scale, top, height) {
    const a = {scale, lo: 0, hi: 1, ticks: []};
    let vmax = Math.max(1, p.a), vminPositive = p.a > 0 ? p.a : 1e300, floorLevel = p.a;
    for (const v of [...p.b, ...(p.x || []), ...(p.X || [])]) {
      vmax = Math.max(vmax, v); if (v > 0) vminPositive = Math.min(vminPositive, v);
    }
    for (const v of p.h) {
      vmax = Math.max(vmax, v); floorLevel = Math.min(floorLevel, v);
      if (v > 0) vminPositive = Math.min(vminPositive, v);
    }
    if (scale === "log") {
      // A decade below half the smallest level, so that the ambient line never sits on the axis.
      a.lo = Math.pow(10, Math.floor(Math.log10(Math.max(1, 0.5 * Math.min(vminPositive, vmax, floorLevel > 0 ? floorLevel : vmax)))));
      a.hi = Math.pow(10, Math.ceil(Math.log10(vmax * 1.05)));
      if (a.hi <= a.lo) a.hi = a.lo * 10;
      for (let v = a.lo; v <= a.hi * 1.0001; v *= 10) a.ticks.push(v);
    } else {
      a.hi = vmax * 1.08;
      if (scale === "ambient" && floorLevel > 0) {
        const start = 0.9 * floorLevel;
        const s = tickStep(a.hi - start, 5);
        a.lo = Math.floor(start / s) * s;
      }
      const step = tickStep(a.hi - a.lo, 5);
      for (let v = Math.ceil(a.lo / step) * step; v <= a.hi; v += step) a.ticks.push(v);
    }
    a.y = v => {
      let f;
      if (scale === "log") f = (Math.log10(Math.max(v, a.lo)) - Math.log10(a.lo)) / (Math.log10(a.hi) - Math.log10(a.lo));
      else f = (v - a.lo) / (a.hi - a.lo);
      return top + height - Math.min(1, Math.max(0, f)) * height;
    };
    return a;
  }

  // A window that wraps past the end of the period is drawn as its two runs of bins.
  function windowRuns(t, period, bins) {
    const runs = [];
    const p = period > 0 ? period : bins;
    if (p <= 0 || t[1] < t[0]) return runs;
    const length = Math.min(t[1] - t[0] + 1, p);
    for (let k = 0; k < length; ++k) {
      const b = (((t[0] + k) % p) + p) % p;
      if (b >= bins) continue;
      if (runs.length && runs[runs.length - 1][1] === b - 1) runs[runs.length - 1][1] = b;
      else runs.push([b, b]);
    }
    return runs;
  }
  function runsText(runs) {
    return runs.length ? runs.map(r => r[0] === r[1] ? String(r[0]) : r[0] + "\u2013" + r[1]).join(", ") : "none";
  }
  function statusMeaning(st) { return meta.statuses[st] || "not a status the library writes"; }

  function targetKey(p, i) {
    const t = p.T[i];
    return `T${i + 1}  ${t[3]} mm, sigma ${t[4]} (${Math.round(t[4] / meta.sigmaPerMm)} mm), status ${t[5]} ` +
      `${statusMeaning(t[5])}, signal ${t[6]}, window bins ${runsText(windowRuns(t, p.p, p.b.length))}`;
  }
  function truthKey(p) {
    if (!p.R.length) return "true: no target in the scene";
    return "true: " + p.R.map(r => `${Math.round(r[1])} mm (${fmt(r[2])} %)`).join(", ") + " (grey dashed lines)";
  }
  function legendEntry(svg, x, y, kind, colour, name) {
    const box = kind === "bar" || kind === "tint" || kind === "outline";
    if (kind === "bar") svg.rect(x, y - 9, 12, 10, "fill:" + colour);
    else if (kind === "outline") svg.rect(x + 1, y - 8, 10, 9, "fill:none;stroke-width:1.5;stroke:" + colour);
    else if (kind === "tint") svg.rect(x, y - 9, 12, 10, "fill:" + colour + ";opacity:0.3");
    else svg.line(x, y - 4, x + 18, y - 4, "stroke:" + colour + ";stroke-width:2" + kind);
    svg.text(x + (box ? 16 : 22), y, name, "font-size:11px");
    return x + (box ? 16 : 22) + textWidth(name, 11) + 14;
  }

  function histogramSvg(p, scale) {
    const nt = p.T.length;
    const raw = p.x || [], xtalk = p.X || [];
    const W = 820, left = 84, right = 24, tagRow = raw.length ? 68 : 52, firstTargetRow = tagRow + 16;
    const top = firstTargetRow + 14 * Math.max(nt, 1) + 4, ph = 230, pw = W - left - right, bottom = top + ph;
    const keyLines = Math.max(nt, 1) + (p.R ? 1 : 0);
    const H = bottom + 74 + 16 * keyLines;
    const svg = Svg(W, H, p.t);
    const n = Math.max(p.b.length, 1), bw = pw / n;
    const xb = bin => left + bin * bw;
    const axis = countAxis(p, scale, top, ph);

    svg.text(left, 20, p.t, "font-size:14px;font-weight:bold");
    let lx = left;
    lx = legendEntry(svg, lx, 40, "bar", BAR, "events per bin");
    lx = legendEntry(svg, lx, 40, ";stroke-dasharray:6,3", AMBIENT, "ambient");
    if (p.h.length) lx = legendEntry(svg, lx, 40, "", THRESHOLD, "threshold");
    lx = legendEntry(svg, lx, 40, ";stroke-dasharray:8,3,2,3", "#000000", "zero distance");
    lx = legendEntry(svg, lx, 40, ";stroke-dasharray:3,3", TRUTH, "true distance");
    if (nt > 0) legendEntry(svg, lx, 40, "tint", TARGET_COLOURS[0], "pulse window, peak (T1\u2026T4)");
    if (raw.length) {
      lx = legendEntry(svg, left, 56, "outline", RAW, "before the crosstalk subtraction");
      legendEntry(svg, lx, 56, ";stroke-dasharray:5,2", XTALK, "crosstalk subtracted: the calibration's shape at this measurement's rate");
    }

    p.T.forEach((t, i) => {
      for (const run of windowRuns(t, p.p, p.b.length)) {
        svg.rect(xb(run[0]), top, bw * (run[1] - run[0] + 1), ph, `fill:${TARGET_COLOURS[i % 4]};opacity:0.16`, "pulse-window");
      }
    });
    raw.forEach((v, i) => {
      if (i >= n) return;
      const y = axis.y(v);
      svg.rect(xb(i) + 1.5, y, bw - 3, bottom - y, "fill:none;stroke-width:1.5;stroke:" + RAW, "raw-bin");
    });
    p.b.forEach((v, i) => {
      const y = axis.y(v);
      svg.rect(xb(i) + 1, y, bw - 2, bottom - y, "fill:" + BAR, "bin");
    });
    const binSteps = levels => {
      const steps = [];
      for (let i = 0; i < levels.length && i < n; ++i) steps.push([xb(i), axis.y(levels[i])], [xb(i + 1), axis.y(levels[i])]);
      return steps;
    };
    if (xtalk.length) svg.polyline(binSteps(xtalk), `stroke:${XTALK};stroke-width:2;stroke-dasharray:5,2`, "xtalk");
    if (p.h.length) svg.polyline(binSteps(p.h), `stroke:${THRESHOLD};stroke-width:2`, "threshold");
    svg.line(left, axis.y(p.a), left + pw, axis.y(p.a), `stroke:${AMBIENT};stroke-width:2;stroke-dasharray:6,3`, "ambient");
    const zx = xb(p.z / 2048);
    svg.line(zx, top, zx, bottom + 28, "stroke:#000000;stroke-width:1.5;stroke-dasharray:8,3,2,3", "zero-phase");

    let lastTag = -1e9;
    for (const r of p.R || []) {
      const x = xb(r[0] / 2048);
      svg.line(x, top, x, bottom, `stroke:${TRUTH};stroke-width:1.5;stroke-dasharray:3,3`, "true-phase");
      const tag = "true " + Math.round(r[1]);
      const flip = x - lastTag < textWidth(tag, 11) + 8 || x + textWidth(tag, 11) > W - 4;
      svg.text(flip ? x - 3 : x + 3, tagRow + 8, tag, `fill:${TRUTH};font-size:11px` + (flip ? ";text-anchor:end" : ""), "true-label");
      lastTag = flip ? -1e9 : x;
    }

    p.T.forEach((t, i) => {
      const colour = TARGET_COLOURS[i % 4];
      const x = xb(t[2] / 2048);
      svg.line(x, top, x, bottom, `stroke:${colour};stroke-width:2.5`, "peak-phase");
      const ry = firstTargetRow + 14 * i + 6;
      svg.text(left - 6, ry + 4, "T" + (i + 1), `fill:${colour};font-size:11px;font-weight:bold;text-anchor:end`, "range-label");
      for (const run of windowRuns(t, p.p, p.b.length)) {
        const x1 = xb(run[0]) + 1, x2 = xb(run[1] + 1) - 1;
        svg.line(x1, ry, x2, ry, `stroke:${colour};stroke-width:3`, "window-bracket");
        svg.line(x1, ry - 4, x1, ry + 4, `stroke:${colour};stroke-width:1.5`);
        svg.line(x2, ry - 4, x2, ry + 4, `stroke:${colour};stroke-width:1.5`);
      }
      svg.line(x, ry - 5, x, ry + 5, `stroke:${colour};stroke-width:2.5`);
    });

    svg.line(left, bottom, left + pw, bottom, "stroke:#000000");
    svg.line(left, top, left, bottom, "stroke:#000000");
    for (const v of axis.ticks) {
      svg.line(left - 4, axis.y(v), left, axis.y(v), "stroke:#000000");
      svg.text(left - 7, axis.y(v) + 4, fmt(v), "font-size:10px;text-anchor:end");
    }
    const countTitle = scale === "log" ? "events per bin (log scale)"
      : axis.lo > 0 ? `events per bin (axis from ${fmt(axis.lo)})` : "events per bin";
    svg.vtext(18, top + ph / 2, countTitle, "font-size:11px;text-anchor:middle", "count-title");
    svg.text(left - 8, bottom + 15, "bin", "font-size:10px;text-anchor:end");
    for (let i = 0; i < n; ++i) svg.text(xb(i + 0.5), bottom + 15, String(i), "font-size:10px;text-anchor:middle");
    const my = bottom + 26;
    svg.line(left, my, left + pw, my, "stroke:#888888");
    svg.text(left - 8, my + 14, "mm", "font-size:10px;text-anchor:end");
    if (p.k > 0) {
      const mmAt = bin => p.o + (bin - p.z / 2048) * p.k;
      const binAt = mm => p.z / 2048 + (mm - p.o) / p.k;
      const lo = mmAt(0), hi = mmAt(n), step = tickStep(hi - lo, 8);
      for (let mm = Math.ceil(lo / step) * step; mm <= hi; mm += step) {
        const x = xb(binAt(mm));
        svg.line(x, my, x, my + 4, "stroke:#888888", "mm-tick");
        svg.text(x, my + 14, fmt(mm), "font-size:10px;text-anchor:middle;fill:#444444");
      }
      if (p.p > 0) {
        svg.text(left + pw, my + 28, `range through the configuration's conversion; it wraps every ${Math.round(p.p * p.k)} mm (one period of ${p.p} bins)`,
          "font-size:10px;text-anchor:end;fill:#444444");
      }
    }
    let ky = bottom + 74;
    if (nt === 0) { svg.text(left, ky, "no target reported", "font-size:12px", "target-key"); ky += 16; }
    for (let i = 0; i < nt; ++i) {
      svg.rect(left, ky - 9, 10, 10, "fill:" + TARGET_COLOURS[i % 4]);
      svg.text(left + 16, ky, targetKey(p, i), "font-size:12px", "target-key");
      ky += 16;
    }
    if (p.R) svg.text(left, ky, truthKey(p), "font-size:12px;fill:" + TRUTH, "truth-key");
    return svg.str();
  }

  // ---- The index and the filters ----
  const state = {alone: 0, gen: "all", scene: "all", missed: false, falseOnly: false, differs: false, page: 0, open: new Set(), scale: "linear"};
  const sceneName = f => f.s >= 0 ? meta.scenes[f.s] : "";
  // What the index says of where a frame comes from: its scene, or its frame in a capture.
  const sourceName = f => sceneName(f) || (f.c ? `capture frame ${f.c}` : "");
  const truthText = f => f.t ? (f.t.length ? f.t.join(", ") : "none") : DASH;
  function reportedText(f) {
    if (f.r) return f.r;
    const parts = [];
    for (let n = 0; n < f.e.length; n += 2) parts.push(`${f.e[n]} (${f.e[n + 1]})`);
    return parts.length ? parts.join(", ") : "no target";
  }
  function resultCell(f) {
    if (f.m === null) return f.r ? `<span class="missed">error reply</span>` : DASH;
    const parts = [];
    if (f.m > 0) parts.push(`<span class="missed">${f.m} missed</span>` + (f.b > 0 ? ` (${f.b} biased)` : ""));
    if (f.n > 0) parts.push(`<span class="false">${f.n} false</span>`);
    return parts.length ? parts.join(", ") : `<span class="ok">all detected</span>`;
  }
  function matches(f) {
    if (state.gen !== "all" && String(f.g) !== state.gen) return false;
    if (state.scene !== "all" && String(f.s) !== state.scene) return false;
    if (state.missed && !(f.m > 0 || (f.m === null && f.r && f.t && f.t.length))) return false;
    if (state.falseOnly && !(f.n > 0)) return false;
    if (state.differs && f.a) return false;
    return true;
  }

  // What an entry assigned to a true target says of it: a detection inside the band, else a biased miss.
  function assignedText(e, r) {
    const d = e[2] - Math.round(r[1]), signed = (d >= 0 ? "+" : "") + d;
    return e[14] ? `detects ${Math.round(r[1])} mm (${signed} mm)`
      : `<span class="missed">biased miss of ${Math.round(r[1])} mm (${signed} mm, outside the band)</span>`;
  }
  // Two fields as "a\u2013b", or the dash when the generation writes neither.
  const pair = (a, b) => a === null || a === undefined ? DASH : a + "\u2013" + b;
  function details(f) {
    if (!f.P) return `<section class="frame-loading" id="frame-${f.i}"><p>reading the frame's details\u2026</p></section>`;
    const scene = sourceName(f);
    let html = `<section class="frame" id="frame-${f.i}"><h3>frame ${f.i}: generation ${f.g}` +
      (scene ? `, ${esc(scene)}` : "") + (f.f ? `, frame ${f.f} of the scene` : "") + `</h3>`;
    html += `<p>true targets: ${f.P.R ? (f.P.R.length ? f.P.R.map(r => `${Math.round(r[1])} mm (${fmt(r[2])} %)`).join(", ") : "none") : "not known"}</p>`;
    if (f.r) {
      html += `<p class="missed">reply: ${esc(f.r)}</p>`;
    } else if (!f.E.length) {
      html += `<p class="targets-none">no target</p>`;
    } else {
      html += `<table class="targets"><tr><th>target</th><th>range mm</th><th>low\u2013high mm</th>` +
        `<th>sigma 1/32 mm (mm)</th><th class="text">status</th><th>signal</th><th>ambient</th>` +
        `<th>peak phase</th><th>start\u2013end bin</th><th>window</th><th>peak rate</th><th class="text">truth</th></tr>`;
      for (const e of f.E) {
        const truth = e[13] >= 0 && f.P.R ? assignedText(e, f.P.R[e[13]])
          : f.m === null ? DASH : `<span class="false">false target</span>`;
        html += `<tr><td>${e[0]}</td><td>${e[2]}</td><td>${pair(e[3], e[4])}</td><td>${e[5]} (${(e[5] / meta.sigmaPerMm).toFixed(1)})</td><td class="text">${e[1]} ${esc(statusMeaning(e[1]))}</td>` +
          `<td>${e[6]}</td><td>${e[7]}</td><td>${e[8]}</td><td>${pair(e[9], e[10])}</td>` +
          `<td>${e[11]}</td><td>${e[12]}</td><td class="text">${truth}</td></tr>`;
      }
      html += `</table>`;
    }
    html += `<p>ambient DMAX (mm, for the five reflectances of the DMAX configuration): ${f.D ? f.D.join(", ") : DASH}</p>`;
    html += f.a ? `<p class="ok">the offline call gives the same results</p>`
      : `<p class="mismatch">the offline call gives different results</p>`;
    html += `<p class="explain">each step's decision, and why a true target was or was not found: ` +
      `<code>${esc(meta.explain)} --frame ${f.i} --svg frame-${f.i}.svg</code></p>`;
    html += `<p class="scale">count axis: ` + ["linear", "ambient", "log"].map(s =>
      `<label><input type="radio" name="scale-${f.i}" value="${s}"${s === state.scale ? " checked" : ""}> ${s === "ambient" ? "from the ambient level" : s}</label>`).join(" ") + `</p>`;
    html += `<div class="picture">${histogramSvg(f.P, state.scale)}</div></section>`;
    return html;
  }

  const table = document.getElementById("frame-index");
  const pager = document.getElementById("pager");

  // The frames the filters keep, and the page of them in view.
  function inView() {
    const shown = frames.filter(matches);
    const pages = Math.max(1, Math.ceil(shown.length / PAGE));
    state.page = Math.min(state.page, pages - 1);
    const from = state.page * PAGE, to = Math.min(shown.length, from + PAGE);
    return {shown, pages, from, to};
  }
  // The frames whose details the view draws.
  function drawnDetails() {
    if (state.alone) return frames.filter(g => g.i === state.alone);
    const {shown, from, to} = inView();
    return shown.slice(from, to).filter(f => state.open.has(f.i));
  }

  function render() {
    if (state.alone) {
      const f = frames.find(g => g.i === state.alone);
      table.innerHTML = f ? `<tr><td class="details">${details(f)}</td></tr>` : `<tr><td>no frame ${state.alone}</td></tr>`;
      return;
    }
    const {shown, pages, from, to} = inView();
    pager.innerHTML = `<button id="prev"${state.page === 0 ? " disabled" : ""}>previous</button>` +
      `<button id="next"${state.page + 1 >= pages ? " disabled" : ""}>next</button>` +
      `<span id="range">frames ${shown.length ? from + 1 : 0}\u2013${to} of ${shown.length}` +
      (shown.length !== frames.length ? ` (of ${frames.length} before the filters)` : "") + `; click a frame to open it</span>`;
    let html = `<tr><th>frame</th><th>generation</th><th>scene</th><th>in scene</th><th>true mm</th>` +
      `<th>reported mm (status)</th><th>result</th><th>offline call</th></tr>`;
    for (let k = from; k < to; ++k) {
      const f = shown[k];
      const open = state.open.has(f.i);
      html += `<tr class="row${open ? " open" : ""}" data-frame="${f.i}"><td>${f.i}</td><td>${f.g}</td>` +
        `<td class="text">${esc(sourceName(f))}</td><td>${f.f || DASH}</td><td>${truthText(f)}</td>` +
        `<td class="text">${esc(reportedText(f))}</td><td class="text">${resultCell(f)}</td>` +
        `<td class="text">${f.a ? '<span class="ok">same</span>' : '<span class="mismatch">differs</span>'}</td></tr>`;
      if (open) html += `<tr class="details-row"><td class="details" colspan="8">${details(f)}</td></tr>`;
    }
    table.innerHTML = html;
    document.getElementById("prev").onclick = () => { state.page--; show(); };
    document.getElementById("next").onclick = () => { state.page++; show(); };
  }

  // Draws the view, then reads the details it lacks and draws it again with them.
  function show() {
    const missing = drawnDetails().filter(f => !f.P);
    render();
    if (missing.length) Promise.all(missing.map(withDetails)).then(show);
    else ready();
  }

  table.addEventListener("click", ev => {
    if (state.alone) {
      const radio = ev.target.closest("input[type=radio]");
      if (radio) { state.scale = radio.value; show(); }
      return;
    }
    const radio = ev.target.closest("input[type=radio]");
    if (radio) { state.scale = radio.value; show(); return; }
    const row = ev.target.closest("tr.row");
    if (!row) return;
    const i = Number(row.dataset.frame);
    if (state.open.has(i)) state.open.delete(i); else state.open.add(i);
    show();
  });

  function filters() {
    const gens = [...new Set(frames.map(f => f.g))].sort((a, b) => a - b);
    const box = document.getElementById("filters");
    box.innerHTML = `<label>generation<select id="f-gen"><option value="all">all</option>` +
      gens.map(g => `<option value="${g}">${g}</option>`).join("") + `</select></label>` +
      `<label>scene<select id="f-scene"><option value="all">all</option>` +
      meta.scenes.map((s, i) => `<option value="${i}">${esc(s)}</option>`).join("") + `</select></label>` +
      `<label><input type="checkbox" id="f-missed"> missed only</label>` +
      `<label><input type="checkbox" id="f-false"> false targets only</label>` +
      `<label><input type="checkbox" id="f-differs"> differing from the offline call only</label>`;
    const bind = (id, key, read) => {
      const el = document.getElementById(id);
      el.onchange = () => { state[key] = read(el); state.page = 0; show(); };
      return el;
    };
    bind("f-gen", "gen", el => el.value).value = state.gen;
    bind("f-scene", "scene", el => el.value).value = state.scene;
    bind("f-missed", "missed", el => el.checked).checked = state.missed;
    bind("f-false", "falseOnly", el => el.checked).checked = state.falseOnly;
    bind("f-differs", "differs", el => el.checked).checked = state.differs;
  }

  // The address may name filters and a frame to open: #gen=3&scene=near-to-far&missed=1&frame=12&scale=log;
  // #frame=12&alone=1 shows that frame by itself.
  function fromAddress() {
    const args = new URLSearchParams(location.hash.slice(1));
    if (args.has("gen")) state.gen = args.get("gen");
    if (args.has("scene")) {
      const k = meta.scenes.indexOf(args.get("scene"));
      state.scene = k >= 0 ? String(k) : "all";
    }
    state.missed = args.get("missed") === "1";
    state.falseOnly = args.get("false") === "1";
    state.differs = args.get("differs") === "1";
    if (["linear", "ambient", "log"].includes(args.get("scale"))) state.scale = args.get("scale");
    if (args.has("frame") && args.get("alone") === "1") {
      // One frame by itself, for a link to it or a picture of it.
      state.alone = Number(args.get("frame"));
      document.body.classList.add("alone");
    } else if (args.has("frame")) {
      const i = Number(args.get("frame"));
      state.open.add(i);
      const k = frames.filter(matches).findIndex(f => f.i === i);
      state.page = k >= 0 ? Math.floor(k / PAGE) : 0;
    }
  }

  // The first time the view is drawn whole: milliseconds from the start of the navigation, and of this
  // script, to a page ready to use, and to the first frame the browser draws after it.
  function ready() {
    if (document.body.dataset.ready) return;
    if (location.hash.includes("frame=") && !state.alone) {
      const el = document.querySelector("section.frame");
      if (el) el.scrollIntoView();
    }
    document.body.dataset.readyMs = String(Math.round(performance.now()));
    document.body.dataset.scriptMs = String(Math.round(performance.now() - started));
    document.body.dataset.ready = "1";
    requestAnimationFrame(() => setTimeout(() => {
      document.body.dataset.drawnMs = String(Math.round(performance.now()));
    }, 0));
  }

  fromAddress();
  filters();
  show();
})();
