// The assistant endpoints: summary, action items, the question-and-answer index and chat.
import { apiClient, LONG_TIMEOUT_MS, unwrapData, withToken } from './apiClient';
import type { TranscriptSegment } from './transcript';

export interface ChatTurn {
  role: 'user' | 'assistant';
  content: string;
}

function withLanguage(body: Record<string, unknown>, language?: string): Record<string, unknown> {
  return language ? { ...body, language } : body;
}

/** `token`: the session token to carry, when not the signed-in one (a parked save's own). */
export async function generateSummary(
  transcriptText: string,
  language?: string,
  options: { token?: string } = {},
): Promise<{ summary: string; action_items: string[] }> {
  const res = await apiClient.post('/agent/generate-summary', withLanguage({ transcript_text: transcriptText }, language), {
    timeout: LONG_TIMEOUT_MS,
    ...withToken(options.token),
  });
  return unwrapData(res.data);
}

export async function generateActionItems(transcriptText: string, language?: string): Promise<{ action_items: string[] }> {
  const res = await apiClient.post('/agent/generate-action-items', withLanguage({ transcript_text: transcriptText }, language), {
    timeout: LONG_TIMEOUT_MS,
  });
  return unwrapData(res.data);
}

const orNull = (v: unknown) => (v === undefined ? null : v);

export async function createVectorDb(fileName: string, segments: readonly TranscriptSegment[]): Promise<{ collection_name: string }> {
  const res = await apiClient.post(
    '/agent/create-vector-db',
    {
      file_name: fileName,
      transcript_data: segments.map((s) => ({
        text: orNull(s.text),
        start_time: orNull(s.start),
        end_time: orNull(s.end),
        speaker: orNull(s.speaker),
      })),
    },
    { timeout: LONG_TIMEOUT_MS },
  );
  return unwrapData(res.data);
}

export interface AskChatOptions {
  query: string;
  collectionName?: string;
  history?: ChatTurn[];
}

export async function askChat({ query, collectionName, history }: AskChatOptions): Promise<{ answer: string }> {
  const body: Record<string, unknown> = { query };
  if (collectionName) body.collection_name = collectionName;
  body.conversation_history = history ?? [];
  body.use_rag = !!collectionName;
  const res = await apiClient.post('/agent/chat', body, { timeout: LONG_TIMEOUT_MS });
  return unwrapData(res.data);
}
