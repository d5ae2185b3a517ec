// Placeholder so that the platform library exists before its first module.
