// The library feature's public face.
export {
  actionItemsNoneFound,
  canGenerateActionItems,
  canGenerateSummary,
  cleanActionItems,
  cleanSummary,
  hasCleanActionItems,
  hasCleanSummary,
} from './cleanRules';
export { RecordingDetailScreen } from './detail/RecordingDetailScreen';
export { ShareDialog, type ShareDialogProps } from './share/ShareDialog';
export { createShareLink, getShare, getSharedRecording, uploadAndShare, type ShareLink } from './share/shareApi';
export { AskDraviPanel, type AskDraviPanelProps } from './assistant/AskDraviPanel';
export { MarkdownView } from './assistant/MarkdownView';
