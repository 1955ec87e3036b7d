import { configure } from '@testing-library/react';

// How long a test waits for something that must come. These are bounds against a hang, not
// measures of speed: a machine busy with other builds can run a screen test five times slower
// than an idle one, and a bound that a slow run crosses fails a test that is right.
configure({ asyncUtilTimeout: 10_000 });

// jsdom loads no media: its elements' load() and pause() only report that they are not there.
// Players stop and empty their elements as they leave; here that does nothing.
// (Some files run under node, without a DOM.)
if (typeof HTMLMediaElement !== 'undefined') {
  HTMLMediaElement.prototype.load = function load() {};
  HTMLMediaElement.prototype.pause = function pause() {};
}
