// Runs on the audio rendering thread: hands every render quantum of the first input's first
// channel to the page as it is. Mixing, framing and the level meter happen on the page's side.
class PcmWorkletProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    const channel = input && input.length > 0 ? input[0] : undefined;
    if (channel) {
      // The engine reuses its input arrays between quanta, so the page gets a copy of its own.
      const copy = new Float32Array(channel);
      this.port.postMessage(copy, [copy.buffer]);
    }
    return true;
  }
}

registerProcessor('pcm-worklet-processor', PcmWorkletProcessor);
