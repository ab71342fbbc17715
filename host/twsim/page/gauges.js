// The gauges, drawn by the page itself on canvases, the way the simulator
// draws them: the server sends each gauge's shape once (its size, and its
// layers in drawing order: images with their places, needles with their
// turning points) and each image once, and after every update only the
// needles' sweep angles. Between two updates a needle eases from where it
// shows towards its new angle, no faster than its own speed limit, so it
// moves smoothly at the screen's rate; a gauge is drawn again only while a
// needle of it moves. Canvases hold device pixels, so a zoomed page stays
// sharp.
'use strict';

const twGauges = (() => {
  const UPDATE_MS = 1000 / 18;  // the simulator's update interval
  const images = new Map();     // key -> canvas holding the image
  const shapes = [];            // gauge index -> its shape
  const needles = [];           // gauge index -> [{from, to, start, duration}] (angles in degrees)
  const views = [];             // gauge index -> canvases that show it
  const frames = [];            // gauge index -> times drawn (for the browser test)
  let animating = false;

  function addImage(image) {
    const bytes = Uint8ClampedArray.from(atob(image.rgba), (c) => c.charCodeAt(0));
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.getContext('2d').putImageData(new ImageData(bytes, image.width, image.height), 0, 0);
    images.set(image.key, canvas);
  }

  // A gauge placed anew: its shape, its needles from nothing until the next
  // state (they appear where they belong, as on the simulator's panel).
  function setShape(shape) {
    shapes[shape.index] = shape;
    needles[shape.index] = null;
    redraw(shape.index);
  }

  function shownAngle(needle, now) {
    if (!needle || needle.to === null) return null;
    const t = needle.duration > 0 ? Math.min(1, (now - needle.start) / needle.duration) : 1;
    return needle.from + (needle.to - needle.from) * t;
  }

  // After an update: each needle's new sweep angle (null: not shown yet).
  function setNeedles(index, states) {
    const shape = shapes[index];
    if (!shape || !shape.needles) return;
    const now = performance.now();
    const current = needles[index] || (needles[index] = []);
    let moved = false;
    states.forEach((state, j) => {
      const to = state.sweep;
      const needle = current[j];
      if (needle && needle.to === to) return;
      moved = true;
      const from = shownAngle(needle, now);
      if (from === null || to === null) {
        current[j] = { from: to, to, start: now, duration: 0 };
        return;
      }
      const speed = (shape.needles[j] || {}).maxDegreesPerSecond || 0;
      const duration = Math.max(UPDATE_MS, speed > 0 ? Math.abs(to - from) / speed * 1000 : 0);
      current[j] = { from, to, start: now, duration };
    });
    if (!moved) return;
    redraw(index);  // a needle that jumps shows at once
    animate();
  }

  // The device pixels of each canvas as laid out: a canvas is drawn again
  // whenever they change (a new layout, a zoom).
  const sizes = new WeakMap();  // canvas -> [width, height] in device pixels
  const watcher = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      const ratio = window.devicePixelRatio || 1;
      sizes.set(entry.target, box ? [box.inlineSize, box.blockSize]
        : [Math.round(entry.contentRect.width * ratio), Math.round(entry.contentRect.height * ratio)]);
      redraw(Number(entry.target.dataset.index));
    }
  });

  // Shows the gauge on `canvas`, at the size the page lays it out.
  function show(index, canvas) {
    canvas.dataset.index = index;
    views[index] = (views[index] || []).filter((view) => view !== canvas && view.isConnected);
    views[index].push(canvas);
    try {
      watcher.observe(canvas, { box: 'device-pixel-content-box' });
    } catch (error) {
      watcher.observe(canvas);  // a browser without device-pixel boxes
    }
    redraw(index);
  }

  // Draws one layer as the gauge's geometry places it, `sx` and `sy` device
  // pixels to a gauge pixel, the device pixel (ox, oy) at the context's origin.
  function drawLayer(context, layer, image, sx, sy, angle, ox = 0, oy = 0) {
    context.setTransform(sx, 0, 0, sy, -ox, -oy);
    context.translate(layer.x, layer.y);
    if (layer.needle >= 0) {
      context.rotate(angle * Math.PI / 180);
      context.translate(-layer.offsetX, -layer.offsetY);
    }
    // Static images at their own size land on whole pixels: taken as they are.
    context.imageSmoothingEnabled = layer.smooth || (layer.needle < 0 && (sx !== 1 || sy !== 1));
    context.imageSmoothingQuality = 'low';
    // An overlay without an alpha channel adds its light to what lies below.
    context.globalCompositeOperation = layer.additive ? 'lighter' : 'source-over';
    context.drawImage(image, 0, 0);
  }

  function blank(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // What never moves, made once for a canvas's size: every layer under the
  // first needle drawn into one picture, and each static layer above the
  // needles scaled into one of its own (as large as it covers), so that a
  // frame only copies them and turns the needles.
  const prepared = new WeakMap();  // canvas -> {shape, w, h, base, over}
  function prepare(canvas, shape, w, h) {
    let ready = prepared.get(canvas);
    if (ready && ready.shape === shape && ready.w === w && ready.h === h) return ready;
    const sx = w / shape.width;
    const sy = h / shape.height;
    const first = shape.layers.findIndex((layer) => layer.needle >= 0);
    const under = first < 0 ? shape.layers.length : first;
    const base = blank(w, h);
    const context = base.getContext('2d');
    shape.layers.slice(0, under).forEach((layer) => {
      const image = images.get(layer.image);
      if (image) drawLayer(context, layer, image, sx, sy, 0);
    });
    const over = shape.layers.slice(under).map((layer) => {
      const image = images.get(layer.image);
      if (layer.needle >= 0 || !image) return null;
      const left = Math.max(0, Math.floor(layer.x * sx));
      const top = Math.max(0, Math.floor(layer.y * sy));
      const right = Math.min(w, Math.ceil((layer.x + image.width) * sx));
      const bottom = Math.min(h, Math.ceil((layer.y + image.height) * sy));
      if (right <= left || bottom <= top) return null;
      const scaled = blank(right - left, bottom - top);
      drawLayer(scaled.getContext('2d'), { ...layer, additive: false }, image, sx, sy, 0, left, top);
      return { scaled, left, top };
    });
    ready = { shape, w, h, base, over, under };
    prepared.set(canvas, ready);
    return ready;
  }

  function draw(index, now) {
    const shape = shapes[index];
    if (!shape) return;
    for (const canvas of views[index] || []) {
      if (!shape.layers) {  // a gauge that could not be placed again shows nothing
        canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
        continue;
      }
      const size = sizes.get(canvas);
      if (!size || !size[0] || !size[1]) continue;  // not laid out yet
      const [w, h] = size;
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== h) canvas.height = h;
      const { base, over, under } = prepare(canvas, shape, w, h);
      const context = canvas.getContext('2d');
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.globalCompositeOperation = 'copy';
      context.drawImage(base, 0, 0);
      shape.layers.slice(under).forEach((layer, i) => {
        if (layer.needle < 0) {
          if (!over[i]) return;
          context.setTransform(1, 0, 0, 1, 0, 0);
          context.globalCompositeOperation = layer.additive ? 'lighter' : 'source-over';
          context.drawImage(over[i].scaled, over[i].left, over[i].top);
          return;
        }
        const image = images.get(layer.image);
        const angle = shownAngle((needles[index] || [])[layer.needle], now);
        // A needle without a value yet is not drawn.
        if (image && angle !== null) drawLayer(context, layer, image, w / shape.width, h / shape.height, angle);
      });
      frames[index] = (frames[index] || 0) + 1;
    }
  }

  function redraw(index) {
    draw(index, performance.now());
  }

  // Draws the gauges whose needles are on their way, frame by frame, until
  // they are all where the last update put them.
  function animate() {
    if (animating) return;
    animating = true;
    const tick = () => {
      const now = performance.now();
      let moving = false;
      needles.forEach((list, index) => {
        const active = !!list && list.some((n) => n && n.duration > 0 && now - n.start < n.duration + 20);
        if (active) draw(index, now);
        moving = moving || active;
      });
      if (moving) requestAnimationFrame(tick);
      else animating = false;
    };
    requestAnimationFrame(tick);
  }

  // Whether every needle shows where the last update put it.
  function atRest() {
    const now = performance.now();
    return shapes.every((shape, index) => !shape || !shape.needles || !shape.needles.length ||
      (needles[index] && needles[index].every((n) => !n || n.duration === 0 || now - n.start >= n.duration)));
  }

  return { addImage, setShape, setNeedles, show, redraw, atRest, shapes, frames, images };
})();
